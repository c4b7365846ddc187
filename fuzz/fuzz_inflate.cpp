// libFuzzer target for Inflate. The first input byte picks the mode; the rest
// is the compressed stream.
//   bit 0: enhanced deflate (Deflate64)      bit 1: count only
//   bit 2: an output limit (from bits 4-7)   bit 3: Adler-32
//   bit 4-7: with bit 2, the limit is 1 + (value * 4099)
// Deflate64 runs without bit 2 are limited to 1 MiB (see below).
// Every input must end in a result or EAbInflateError, never in a crash, a
// hang or an access outside a buffer. In plain deflate mode (bit 0 clear),
// whatever zlib decodes completely must also decode, and:
//  - without a limit: to the same checksum (CRC-32, or Adler-32 with bit 3),
//    with the source left right after the bytes zlib consumed, and to the
//    same bytes, or with count only to nothing written and the same count;
//  - with a limit: to the same checksum when zlib's output is shorter than
//    the limit; otherwise either to that or to 0 (stopped), and what was
//    written is the start of zlib's output, at least the limit long when it
//    stopped short.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/inflate/Inflate.h"
#include "platform/Streams.h"

namespace {

constexpr int64_t kEnhancedOutputCap = 1 << 20;

// A destination that keeps nothing, so that large outputs cost no memory.
class TDiscardStream : public TStream {
public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    Position_ += count;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (origin == TSeekOrigin::soBeginning) Position_ = offset;
    else Position_ += offset;
    return Position_;
  }

private:
  int64_t Position_ = 0;
};

// zlib's raw inflate: true with the output and the bytes consumed when the
// stream ends properly.
bool ZlibInflate(const uint8_t* data, size_t size, std::string& out, size_t& consumed) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  char buffer[65536];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
    if (out.size() > (64u << 20)) rc = Z_DATA_ERROR;
  } while (rc == Z_OK);
  consumed = size - z.avail_in;
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const std::string compressed(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool enhanced = (mode & 1) != 0;
  const bool countOnly = (mode & 2) != 0;
  const bool limited = (mode & 4) != 0;
  const bool adler = (mode & 8) != 0;
  TAbDeflateHelper helper;
  helper.OptionFlags = 0;
  if (enhanced) helper.OptionFlags |= dhEnhancedDeflate;
  if (countOnly) helper.OptionFlags |= dhCountOnly;
  if (adler) helper.OptionFlags |= dhAdler32;
  const int64_t limit = 1 + (mode >> 4) * 4099;
  if (limited) helper.OutputLimit = limit;
  // Deflate64 output is compared with nothing, and one of its length codes
  // makes up to 64 KiB, so a few hundred input bytes can ask for hundreds
  // of megabytes: runs would be spent copying. Without a limit of their own
  // such runs stop at 1 MiB, sixteen times the window.
  if (enhanced && !limited) helper.OutputLimit = kEnhancedOutputCap;
  int32_t calls = 0;
  helper.ProgressCallback = [&calls](int32_t) { ++calls; };
  helper.InputSize = -1;
  helper.ProducedSize = -1;

  const bool compare = !enhanced;
  std::string expected;
  size_t expectedConsumed = 0;
  const bool zlibOk = compare && ZlibInflate(data + 1, size - 1, expected, expectedConsumed);
  uint32_t expectedSum = 0;
  if (zlibOk) {
    const auto* bytes = reinterpret_cast<const Bytef*>(expected.data());
    const auto length = static_cast<uInt>(expected.size());
    expectedSum = static_cast<uint32_t>(adler ? adler32(1, bytes, length) : crc32(0, bytes, length));
  }

  TMemoryStream source(compressed);
  TMemoryStream kept;
  TDiscardStream discarded;
  TStream* destination = compare ? static_cast<TStream*>(&kept) : &discarded;
  try {
    const uint32_t sum = Inflate(&source, destination, &helper);
    if (zlibOk) {
      const std::string& written = kept.AsString();
      const bool whole = !limited || static_cast<int64_t>(expected.size()) < limit;
      if (countOnly && !written.empty()) std::abort();
      if (whole) {
        if (sum != expectedSum) std::abort();
        if (helper.ConsumedSize != static_cast<int64_t>(expectedConsumed)) std::abort();
        if (countOnly ? helper.ProducedSize != static_cast<int64_t>(expected.size()) : written != expected)
          std::abort();
      } else {
        if (sum != expectedSum && sum != 0) std::abort();
        if (!countOnly) {
          if (expected.compare(0, written.size(), written) != 0 || written.size() > expected.size()) std::abort();
          if (written.size() < expected.size() && (sum != 0 || static_cast<int64_t>(written.size()) < limit))
            std::abort();
        }
      }
    }
  } catch (const EAbInflateError&) {
    if (zlibOk) std::abort();
  }
  return 0;
}
