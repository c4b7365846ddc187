// Reduce (methods 2 to 5) on hand-made streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/extract/LegacyDecoder.h"
#include "tests/extract/LegacyStreams.h"

using namespace legacytest;

namespace {

TEST(Unreduce, EscapeAndCopies) {
  // 144 then 0 is a single 144.
  EXPECT_EQ(Decode(ReducedPlain(std::string("A\x90\x00" "B", 4)), 2, 3).Output, "A\x90" "B");

  // Factor 1: 144, 0xFF, 0x05, C copies 0x7F + 5 + 3 bytes from 256 + C + 1 back.
  std::string text;
  for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>('a' + i % 23 + (i / 23) % 3));
  const TRun copy = Decode(ReducedPlain(text + "\x90\xFF\x05\x0A"), 2, 300 + 135);
  EXPECT_EQ(copy.Output, text + text.substr(300 - 267, 135));

  // Factor 4 (mask 0x0F): 144, 0x3F -> length 15, escape byte 2 -> 17, then
  // C = 0x10 with high bits 3 -> distance 3 * 256 + 16 + 1.
  std::string longText;
  for (int i = 0; i < 1000; ++i) longText.push_back(static_cast<char>(' ' + (i * 7) % 90));
  const TRun f4 = Decode(ReducedPlain(longText + "\x90\x3F\x02\x10"), 5, 1000 + 20);
  EXPECT_EQ(f4.Output, longText + longText.substr(1000 - 785, 20));

  // A copy from before the start of the output gives zeros.
  EXPECT_EQ(Decode(ReducedPlain("\x90\x02\x04Z"), 2, 6).Output, std::string(5, '\0') + "Z");
}

TEST(Unreduce, FollowerSets) {
  // The set of byte 0 (read last) holds a, b, c; a follower index takes
  // FollowerBits(3) = 2 bits after a 0 flag bit; a 1 flag bit means 8 plain bits.
  TBitWriter w;
  for (int x = 255; x >= 1; --x) w.Put(0, 6);
  w.Put(3, 6);
  w.PutBytes("abc");
  w.Put(0, 1);
  w.Put(1, 2);    // 'b' (the first byte follows byte 0)
  w.Put('Q', 8);  // the set of 'b' is empty: plain
  EXPECT_EQ(Decode(w.Bytes(), 3, 2).Output, "bQ");

  TBitWriter flagged;
  for (int x = 255; x >= 1; --x) flagged.Put(0, 6);
  flagged.Put(3, 6);
  flagged.PutBytes("abc");
  flagged.Put(1, 1);
  flagged.Put('z', 8);
  EXPECT_EQ(Decode(flagged.Bytes(), 3, 1).Output, "z");
}

TEST(Unreduce, FollowerBits) {
  const int expected[33] = {0, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
                            5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  for (int count = 1; count <= 32; ++count)
    EXPECT_EQ(TAbUnzipHelper::FollowerBits(count), expected[count]) << count;
}

}  // namespace
