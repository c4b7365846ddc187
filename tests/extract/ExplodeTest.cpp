// Implode (method 6) on hand-made streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/extract/LegacyDecoder.h"
#include "engine/extract/Methods.h"
#include "tests/extract/LegacyStreams.h"

using namespace legacytest;

namespace {

// Two trees, a 4 KiB dictionary: "ABCD" as plain literals, a copy of four
// from four back, a run of 75 from one back, and a copy of two from before
// the start of the output (zeros). 85 bytes in all.
std::string TwoTreeStream() {
  TBitWriter w;
  PutUniformTree(w, 64, 6);  // lengths
  PutUniformTree(w, 64, 6);  // distances
  for (char c : std::string("ABCD")) {
    w.Put(1, 1);
    w.Put(static_cast<uint8_t>(c), 8);  // no literal tree: plain bytes
  }
  w.Put(0, 1);
  w.Put(3, 6);                     // distance - 1 = 3: six low bits
  PutUniformSymbol(w, 64, 6, 0);   // high distance bits
  PutUniformSymbol(w, 64, 6, 2);   // length 2 + minimum 2
  w.Put(0, 1);                     // a run: distance 1, length 63 + 10 + 2
  w.Put(0, 6);
  PutUniformSymbol(w, 64, 6, 0);
  PutUniformSymbol(w, 64, 6, 63);
  w.Put(10, 8);
  w.Put(0, 1);                     // a copy reaching before the start: zeros
  w.Put(0, 6);
  PutUniformSymbol(w, 64, 6, 2);   // distance 2 * 64 + 1 back from position 83
  PutUniformSymbol(w, 64, 6, 0);
  return w.Bytes();
}

TEST(Explode, TwoTreesFourKilobytes) {
  const TRun run = Decode(TwoTreeStream(), 6, 8 + 75 + 2, 1, 2);
  EXPECT_EQ(run.Output, "ABCDABCD" + std::string(75, 'D') + std::string(2, '\0'));
}

TEST(Explode, ProgressCountsEveryByteCopiedFromEarlierOutput) {
  // Implode's output buffer is handed on before every byte copied from
  // earlier output (not for the zeros from before the start), and when the
  // entry's size is reached.
  const std::string data = TwoTreeStream();
  TMemoryStream source(data);
  TMemoryStream destination;
  TAbUnzipHelper helper(&source, &destination, nullptr);
  helper.UnpackedSize = 85;
  helper.Method = 6;
  helper.Routine = LegacyRoutineFor(helper.Method);
  helper.DictionarySizeCode = 1;
  helper.TreeCountCode = 2;
  std::vector<int> seen;
  helper.ProgressHook = [&seen](uint8_t percent, bool&) { seen.push_back(percent); };
  helper.Unpack();
  std::vector<int> expected;
  for (int at = 4; at <= 82; ++at)  // before each copied byte
    if (const int p = at * 100 / 85; expected.empty() || expected.back() != p) expected.push_back(p);
  expected.push_back(100);  // the last two bytes are zeros from before the start
  EXPECT_EQ(seen, expected);
}

TEST(Explode, ThreeTreesEightKilobytes) {
  std::string text;
  for (int i = 0; i < 200; ++i) text.push_back(static_cast<char>((i * 37) & 0xFF));
  TBitWriter w;
  PutUniformTree(w, 256, 8);  // literals
  PutUniformTree(w, 64, 6);
  PutUniformTree(w, 64, 6);
  for (unsigned char c : text) {
    w.Put(1, 1);
    PutUniformSymbol(w, 256, 8, c);
  }
  w.Put(0, 1);
  w.Put(130 & 0x7F, 7);           // seven low bits with an 8 KiB dictionary
  PutUniformSymbol(w, 64, 6, 1);  // 130 >> 7
  PutUniformSymbol(w, 64, 6, 0);  // length 0 + minimum 3
  w.Put(0, 1);                    // before the start: 200 + 3 - (4 * 128 + 1) < 0
  w.Put(0, 7);
  PutUniformSymbol(w, 64, 6, 4);
  PutUniformSymbol(w, 64, 6, 1);
  const TRun run = Decode(w.Bytes(), 6, 200 + 3 + 4, 2, 3);
  EXPECT_EQ(run.Output, text + text.substr(200 - 131, 3) + std::string(4, '\0'));
}

TEST(Explode, ShortLengthTableLeavesSymbolsUnreachable) {
  // One length byte for the length tree: two symbols of one bit each. The
  // other 62 keep bit length 0 and never decode; bit 1 is symbol 0.
  TBitWriter w;
  w.Put(0, 8);
  w.Put(0x10, 8);
  PutUniformTree(w, 64, 6);
  w.Put(1, 1);
  w.Put('x', 8);
  w.Put(0, 1);
  w.Put(0, 6);
  PutUniformSymbol(w, 64, 6, 0);
  w.Put(0, 1);  // length symbol 1: 1 + 2
  w.Put(0, 1);
  w.Put(0, 6);
  PutUniformSymbol(w, 64, 6, 0);
  w.Put(1, 1);  // length symbol 0: 0 + 2
  EXPECT_EQ(Decode(w.Bytes(), 6, 6, 1, 2).Output, "xxxxxx");
}

}  // namespace
