// Helpers shared by the inflater's tests: a writer of deflate bit sequences
// for hand-made streams, zlib as the reference compressor, and a one-call
// decode that gathers everything Inflate reports.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/inflate/Inflate.h"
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

// Canonical Huffman codes of a set of code lengths (0: no code).
inline std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  int count[16] = {};
  for (int l : lengths) ++count[l];
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int l = 1; l < 16; ++l) {
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

// A dynamic block header: the given literal/length and distance code lengths,
// sent through a code-length code in which every symbol 0 to 18 has a 5-bit
// code (each length written as itself, no repeats). Returns the writer
// positioned at the block's data; litCodes/distCodes receive the codes.
inline void DynamicHeader(BitWriter& w, bool final, const std::vector<int>& lit, const std::vector<int>& dist) {
  w.Bits(final ? 1 : 0, 1).Bits(2, 2);
  w.Bits(static_cast<uint32_t>(lit.size() - 257), 5).Bits(static_cast<uint32_t>(dist.size() - 1), 5).Bits(15, 4);
  for (int i = 0; i < 19; ++i) w.Bits(5, 3);
  const std::vector<uint32_t> cl = CanonicalCodes(std::vector<int>(19, 5));
  for (int l : lit) w.Code(cl[l], 5);
  for (int l : dist) w.Code(cl[l], 5);
}

// Traditional ZIP encryption of data behind a 12-byte header whose last byte
// is the high byte of check (the writing side, for tests only).
inline std::string ZipEncrypt(const std::string& data, const std::string& password, uint32_t check) {
  uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
  auto crcByte = [](uint32_t c, uint8_t b) {
    c ^= b;
    for (int i = 0; i < 8; ++i) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    return c;
  };
  auto update = [&](uint8_t p) {
    k0 = crcByte(k0, p);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = crcByte(k2, static_cast<uint8_t>(k1 >> 24));
  };
  for (char c : password) update(static_cast<uint8_t>(c));
  std::string plain = "0123456789A";
  plain.push_back(static_cast<char>(check >> 24));
  plain += data;
  std::string out;
  for (char c : plain) {
    const uint32_t t = (k2 & 0xFFFF) | 2;
    const uint8_t ks = static_cast<uint8_t>((t * (t ^ 1)) >> 8);
    out.push_back(static_cast<char>(static_cast<uint8_t>(c) ^ ks));
    update(static_cast<uint8_t>(c));
  }
  return out;
}

// Raw deflate (no zlib header) with a 32 KiB window. The compressors are
// kept, one per setting, and reset between uses: setting one up costs far
// more than compressing a small input.
inline std::string ZlibDeflate(const std::string& data, int level, int strategy = Z_DEFAULT_STRATEGY,
                               int memLevel = 8) {
  struct Compressor {
    z_stream Z{};
    ~Compressor() { deflateEnd(&Z); }
  };
  static std::map<std::tuple<int, int, int>, std::unique_ptr<Compressor>> compressors;
  auto& slot = compressors[{level, strategy, memLevel}];
  if (!slot) {
    slot = std::make_unique<Compressor>();
    if (deflateInit2(&slot->Z, level, Z_DEFLATED, -15, memLevel, strategy) != Z_OK)
      throw std::runtime_error("deflateInit2");
  }
  z_stream& z = slot->Z;
  deflateReset(&z);
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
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
