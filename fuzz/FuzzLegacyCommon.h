// Shared driver of the legacy decoder fuzz targets: runs one entry through
// TAbUnzipHelper with settings taken from the first input bytes and checks
// that the CRC-32 returned is the one of the bytes that reached the
// destination, and that progress only rises.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/extract/LegacyDecoder.h"
#include "engine/extract/Methods.h"
#include "engine/util/Exceptions.h"
#include "engine/util/Crc32.h"
#include "platform/Errors.h"
#include "platform/Streams.h"

namespace bwfuzz {

// Settings bytes: [0] flags, [1..3] unpacked size (the low 16 bits of the
// 24 stored, so that one run stays short: most of a run's time is spent
// producing output, and 64 KiB is still eight times the largest window),
// [4] extra.
// flags bit 0: progress hook; bit 1: abort at 50 %; bit 2: packed size
// larger than the data (the source ends early); bits 3-7 are for the target.
inline int RunLegacy(const uint8_t* data, size_t size, uint8_t method, uint8_t dictionary,
                     uint8_t trees) {
  if (size < 5) return 0;
  const uint8_t flags = data[0];
  const int64_t unpacked = (data[1] | data[2] << 8 | data[3] << 16) & 0xFFFF;
  const std::string payload(reinterpret_cast<const char*>(data + 5), size - 5);
  TMemoryStream source(payload);
  TMemoryStream destination;
  TAbUnzipHelper helper(&source, &destination, nullptr);
  helper.PackedSize = static_cast<int64_t>(payload.size()) + ((flags & 4) ? data[4] + 1 : 0);
  helper.UnpackedSize = unpacked;
  helper.Method = method;
  helper.Routine = LegacyRoutineFor(helper.Method);
  helper.DictionarySizeCode = dictionary;
  helper.TreeCountCode = trees;
  int last = -1;
  if (flags & 1) {
    helper.ProgressHook = [&last, flags](uint8_t percent, bool& abort) {
      if (static_cast<int>(percent) <= last || percent > 100) std::abort();
      last = percent;
      if ((flags & 2) && percent >= 50) abort = true;
    };
  }
  try {
    const uint32_t crc = helper.Unpack();
    uint32_t check = 0xFFFFFFFFu;
    UpdateCrc32Block(check, destination.Bytes().data(), destination.Bytes().size());
    if ((check ^ 0xFFFFFFFFu) != crc) std::abort();
    if (method != 1 && static_cast<int64_t>(destination.Bytes().size()) > unpacked + 400) std::abort();
  } catch (const EAbReadError&) {
    if (!(flags & 4)) std::abort();  // the source never ends early otherwise
  } catch (const EAbUserAbort&) {
    if (!(flags & 2)) std::abort();
  }
  return 0;
}

}  // namespace bwfuzz
