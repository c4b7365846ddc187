// Hand-made legacy streams for the decoder tests: a bit writer in the
// decoders' bit order, the pieces of reduce, implode and shrink streams, and
// a run of one stream through TAbUnzipHelper.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/extract/LegacyDecoder.h"
#include "engine/extract/Methods.h"
#include "platform/Streams.h"
#include "tests/support/ZipEntryLocator.h"

namespace legacytest {

// Writes bits least significant first, as the decoders read them.
class TBitWriter {
public:
  void Put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      Acc_ |= ((value >> i) & 1u) << Count_;
      if (++Count_ == 8) {
        Out_.push_back(static_cast<char>(Acc_));
        Acc_ = 0;
        Count_ = 0;
      }
    }
  }
  // A Shannon-Fano code: its bits go out most significant first.
  void PutCode(uint32_t code, int bits) {
    for (int i = bits - 1; i >= 0; --i) Put((code >> i) & 1u, 1);
  }
  void PutBytes(const std::string& bytes) {
    for (unsigned char c : bytes) Put(c, 8);
  }
  std::string Bytes() const {
    std::string out = Out_;
    if (Count_) out.push_back(static_cast<char>(Acc_));
    return out;
  }

private:
  std::string Out_;
  uint32_t Acc_ = 0;
  int Count_ = 0;
};

struct TRun {
  std::string Output;
  uint32_t Crc = 0;
};

inline TRun Decode(const std::string& data, uint8_t method, int64_t unpackedSize, uint8_t dictionary = 0,
         uint8_t trees = 0) {
  TMemoryStream source(data);
  TMemoryStream destination;
  TAbUnzipHelper helper(&source, &destination, nullptr);
  EXPECT_EQ(helper.PackedSize, static_cast<int64_t>(data.size()));  // the source's size by default
  helper.UnpackedSize = unpackedSize;
  helper.Method = method;
  helper.Routine = LegacyRoutineFor(helper.Method);
  helper.DictionarySizeCode = dictionary;
  helper.TreeCountCode = trees;
  TRun run;
  run.Crc = helper.Unpack();
  run.Output = destination.AsString();
  EXPECT_EQ(run.Crc, bwtest::ReferenceCrc32(run.Output));
  return run;
}

// Reduce: every follower set empty, so each byte is 8 plain bits.
inline std::string ReducedPlain(const std::string& bytes) {
  TBitWriter w;
  for (int x = 0; x < 256; ++x) w.Put(0, 6);
  w.PutBytes(bytes);
  return w.Bytes();
}

// Implode: a tree where every one of n symbols has the same bit length.
inline void PutUniformTree(TBitWriter& w, int symbols, int bits) {
  const int bytes = symbols / 16;
  w.Put(static_cast<uint32_t>(bytes - 1), 8);
  for (int i = 0; i < bytes; ++i) w.Put(0xF0u | static_cast<uint32_t>(bits - 1), 8);
}
// In such a tree symbol s has the code (n - 1 - s), most significant bit first.
inline void PutUniformSymbol(TBitWriter& w, int symbols, int bits, int s) {
  w.PutCode(static_cast<uint32_t>(symbols - 1 - s), bits);
}

// Shrink: 9-bit codes unless raised.
inline std::string Shrunk(const std::vector<std::pair<uint32_t, int>>& codes) {
  TBitWriter w;
  for (const auto& [code, bits] : codes) w.Put(code, bits);
  return w.Bytes();
}

}  // namespace legacytest
