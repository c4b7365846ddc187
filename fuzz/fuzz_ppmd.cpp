// libFuzzer target: the PPMd decoder (method 98) on any input.
//
// Settings bytes: [0] mode, [1] memory, [2..3] unpacked size (little-endian,
// its low 10 bits, so that one run stays short); the packed data follows.
// mode bit 7 clear: a model of order 2 + (mode & 15) % 15, restoration method
// (mode >> 4) & 1, and (memory % 64 + 4) * 4 KiB, from 16 to 268 KiB: far
// smaller than the format's smallest, so that the model runs out of memory,
// starts afresh, cuts itself down and glues its free blocks within a few
// thousand bytes. mode bit 7 set: the data begins with its own two bytes of
// parameters, read as an entry's are, but with the memory size set to the
// smallest, 1 MiB (how much the model takes is all the size changes, and
// allocating up to 256 MiB a run would slow the fuzzer down).
// Checks: the CRC-32 returned is that of the bytes written, no more bytes are
// written than the unpacked size, and the only exceptions are damaged data
// and the memory limit.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/extract/LibraryDecoders.h"
#include "engine/extract/PpmdDecoder.h"
#include "engine/util/Crc32.h"
#include "engine/util/Exceptions.h"
#include "platform/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t mode = data[0];
  const int64_t unpacked = (data[2] | data[3] << 8) & 0x03FF;
  std::string payload(reinterpret_cast<const char*>(data + 4), size - 4);
  if ((mode & 0x80) && payload.size() >= 2) {
    payload[0] = static_cast<char>(payload[0] & 0x0F);
    payload[1] = static_cast<char>(payload[1] & 0xF0);
  }
  TMemoryStream source(payload);
  TMemoryStream destination;
  TPackedInput input(source, static_cast<int64_t>(payload.size()), nullptr);
  TDecodedOutput output(destination);
  try {
    uint32_t crc = 0;
    if (mode & 0x80) {
      crc = DecodePpmdData(input, output, unpacked);
    } else {
      TPpmdSettings settings;
      settings.Order = 2 + (mode & 15) % 15;
      settings.RestoreMethod = (mode >> 4) & 1;
      settings.MemorySize = (data[1] % 64 + 4u) * 4096u;
      crc = DecodePpmdModel(input, output, unpacked, settings);
    }
    uint32_t check = 0xFFFFFFFFu;
    UpdateCrc32Block(check, destination.Bytes().data(), destination.Bytes().size());
    if ((check ^ 0xFFFFFFFFu) != crc) std::abort();
  } catch (const EAbDamagedData&) {
  } catch (const EAbDecoderMemoryLimit&) {
  }
  if (static_cast<int64_t>(destination.Bytes().size()) > unpacked) std::abort();
  return 0;
}
