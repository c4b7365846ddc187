// Shrink (method 1) on hand-made streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/extract/LegacyDecoder.h"
#include "tests/extract/LegacyStreams.h"

using namespace legacytest;

namespace {

TEST(Unshrink, CodesNotYetDefinedRepeatThePreviousString) {
  // 257 is the code being defined: "a" + "a"; then 258: "aa" + "a".
  EXPECT_EQ(Decode(Shrunk({{'a', 9}, {257, 9}, {258, 9}}), 1, 6).Output, "aaaaaa");
}

TEST(Unshrink, ControlCodes) {
  // 256, 1 makes the codes one bit longer.
  EXPECT_EQ(Decode(Shrunk({{'a', 9}, {256, 9}, {1, 9}, {'b', 10}, {257, 10}}), 1, 4).Output,
            "abab");
  // 256, 2 frees the codes that are no other code's prefix: 257 ("ab") is
  // the prefix of 259 ("abc") and stays; 258, 259 and 260 are free again, so
  // the next new string ("da") takes 258.
  const std::string cleared = Decode(Shrunk({{'a', 9}, {'b', 9}, {257, 9}, {'c', 9}, {'d', 9},
                                          {256, 9}, {2, 9}, {257, 9}, {258, 9}}), 1, 10).Output;
  EXPECT_EQ(cleared, "ababcdabda");
  // Without the clear 258 is still "ba".
  EXPECT_EQ(Decode(Shrunk({{'a', 9}, {'b', 9}, {257, 9}, {'c', 9}, {'d', 9}, {257, 9}, {258, 9}}), 1,
                10).Output,
            "ababcdabba");
  // Any other sub-code does nothing.
  EXPECT_EQ(Decode(Shrunk({{'a', 9}, {256, 9}, {7, 9}, {'b', 9}}), 1, 2).Output, "ab");
}

}  // namespace
