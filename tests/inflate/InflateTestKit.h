// Helpers shared by the inflater's tests: a writer of deflate bit sequences
// for hand-made streams, zlib as the reference compressor, and a one-call
// decode that gathers everything Inflate reports.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/inflate/AbDfDec.h"
#include "platform/Streams.h"

namespace inflatetest {

// Writes bits least significant first, as deflate stores them.
class BitWriter {
public:
  // value's low count bits, first bit in bit 0.
  BitWriter& Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) PutBit((value >> i) & 1);
    return *this;
  }
  // A Huffman code: its bits go most significant first.
  BitWriter& Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) PutBit((code >> i) & 1);
    return *this;
  }
  // Fixed-code symbols.
  BitWriter& FixedLiteral(int symbol) {
    if (symbol < 144) return Code(0x30 + symbol, 8);
    if (symbol < 256) return Code(0x190 + symbol - 144, 9);
    if (symbol < 280) return Code(symbol - 256, 7);
    return Code(0xC0 + symbol - 280, 8);
  }
  BitWriter& FixedDistance(int symbol) { return Code(symbol, 5); }
  BitWriter& AlignToByte() {
    while (bitCount_ != 0) PutBit(0);
    return *this;
  }
  BitWriter& Byte(uint8_t b) { return Bits(b, 8); }
  std::string Take() {
    std::string out = bytes_;
    if (bitCount_) out.push_back(static_cast<char>(current_));
    return out;
  }

private:
  void PutBit(uint32_t bit) {
    current_ |= static_cast<uint8_t>(bit << bitCount_);
    if (++bitCount_ == 8) {
      bytes_.push_back(static_cast<char>(current_));
      current_ = 0;
      bitCount_ = 0;
    }
  }
  std::string bytes_;
  uint8_t current_ = 0;
  int bitCount_ = 0;
};

// Raw deflate (no zlib header) with a 32 KiB window.
inline std::string ZlibDeflate(const std::string& data, int level, int strategy = Z_DEFAULT_STRATEGY,
                               int memLevel = 8) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  return out;
}

inline uint32_t ZlibCrc32(const std::string& data) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

struct Decoded {
  std::string Output;
  uint32_t Result = 0;
  int64_t ConsumedSize = -1;
  int64_t ProducedSize = -1;
  int64_t SourcePosition = -1;
};

// Inflates compressed (followed by trailer, which stays unread) with the
// given option bits and output limit.
inline Decoded Decode(const std::string& compressed, uint32_t flags = 0, int64_t outputLimit = 0,
                      const std::string& trailer = std::string()) {
  TMemoryStream source(compressed + trailer);
  TMemoryStream destination;
  TAbDeflateHelper helper;
  helper.OptionFlags = flags;
  helper.OutputLimit = outputLimit;
  Decoded d;
  d.Result = Inflate(&source, &destination, &helper);
  d.Output = destination.AsString();
  d.ConsumedSize = helper.ConsumedSize;
  d.ProducedSize = helper.ProducedSize;
  d.SourcePosition = source.Position();
  return d;
}

// The message of the exception that inflating compressed raises, or "" when none.
inline std::string InflateFailure(const std::string& compressed, uint32_t flags = 0) {
  try {
    Decode(compressed, flags);
  } catch (const EBaseException& e) {
    return e.Message();
  }
  return std::string();
}

inline std::string InflateErrorText(const std::string& internal) {
  return "Kestrova inflate error, possibly a corrupted compressed stream. (Internal cause: " + internal + ")";
}

}  // namespace inflatetest
