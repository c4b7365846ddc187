// Huffman decoding tables: the fixed trees, small hand-made codes, unreached
// entries, over-subscribed lengths, and random codes checked against a plain
// bit-by-bit decode (this covers the second-level tables).
#include <gtest/gtest.h>

#include <random>

#include "engine/inflate/HuffmanTable.h"
#include "tests/inflate/InflateTestKit.h"

namespace {

uint32_t Symbol(uint32_t e) { return e & 0xFFFF; }
uint32_t Length(uint32_t e) { return (e >> 16) & 0xFF; }
uint32_t Extra(uint32_t e) { return e >> 24; }

uint32_t Reverse(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i) r = (r << 1) | ((code >> i) & 1);
  return r;
}

TEST(HuffmanTree, FixedTrees) {
  const auto& lit = FixedLiteralTree();
  EXPECT_EQ(lit.LongestCode, 9);
  uint32_t e = lit.Lookup(0x0C);  // bits 0,0,1,1,0,0,0,0
  EXPECT_EQ(Symbol(e), 0u);
  EXPECT_EQ(Length(e), 8u);
  e = lit.Lookup(0x00);  // seven zero bits
  EXPECT_EQ(Symbol(e), 256u);
  EXPECT_EQ(Length(e), 7u);
  EXPECT_EQ(Extra(e), 0u);
  e = lit.Lookup(Reverse(0xC5, 8));  // symbol 285
  EXPECT_EQ(Symbol(e), 285u);
  EXPECT_EQ(Extra(e), 16u);
  e = lit.Lookup(Reverse(0x190 + 111, 9));  // symbol 255, a 9-bit code
  EXPECT_EQ(Symbol(e), 255u);
  EXPECT_EQ(Length(e), 9u);

  const auto& dist = FixedDistanceTree();
  EXPECT_EQ(dist.LongestCode, 5);
  e = dist.Lookup(0x0F);  // bits 1,1,1,1,0
  EXPECT_EQ(Symbol(e), 30u);
  EXPECT_EQ(Extra(e), 14u);
}

TEST(HuffmanTree, SmallCodesAndUnreachedEntries) {
  TAbDfDecodeHuffmanTree four(19, 7, tuDecodeOnly);
  int32_t lengths[19] = {2, 2, 2, 2};
  four.LoadCodeLengths(lengths, 0, 19, nullptr, 0, 65535);
  EXPECT_EQ(four.LongestCode, 2);
  EXPECT_EQ(Symbol(four.Lookup(0)), 0u);
  EXPECT_EQ(Symbol(four.Lookup(2)), 1u);
  EXPECT_EQ(Symbol(four.Lookup(1)), 2u);
  EXPECT_EQ(Symbol(four.Lookup(3)), 3u);

  TAbDfDecodeHuffmanTree single(30, 15, tuDecodeOnly);
  int32_t one[30] = {0, 1};
  single.LoadCodeLengths(one, 0, 30, DistanceExtraBits, 32, 0);
  EXPECT_EQ(single.LongestCode, 1);
  EXPECT_EQ(Symbol(single.Lookup(0)), 1u);
  EXPECT_EQ(Length(single.Lookup(0)), 1u);
  EXPECT_EQ(Length(single.Lookup(1)), 0u);  // unreached

  TAbDfDecodeHuffmanTree none(30, 15, tuDecodeOnly);
  int32_t zeros[30] = {};
  none.LoadCodeLengths(zeros, 0, 30, DistanceExtraBits, 32, 0);
  EXPECT_EQ(none.LongestCode, 0);
  EXPECT_EQ(Length(none.Lookup(0)), 0u);
  EXPECT_EQ(Length(none.Lookup(0x7FFF)), 0u);
}

TEST(HuffmanTree, OverSubscribedLengthsAreRejected) {
  TAbDfDecodeHuffmanTree tree(19, 7, tuDecodeOnly);
  int32_t lengths[19] = {1, 1, 1};
  EXPECT_THROW(tree.LoadCodeLengths(lengths, 0, 19, nullptr, 0, 65535), EAbInternalInflateError);
  TAbDfDecodeHuffmanTree lit(286, 15, tuDecodeOnly);
  std::vector<int32_t> many(286, 8);  // 286 codes of 8 bits: only 256 fit
  EXPECT_THROW(lit.LoadCodeLengths(many.data(), 0, 286, LengthExtraBits, 31, 257), EAbInternalInflateError);
}

// Random code lengths up to 15 bits, complete or with codes removed, against
// a plain decode that tries every code in turn.
TEST(HuffmanTree, RandomCodesMatchPlainDecoding) {
  std::mt19937 rng(42);
  for (int round = 0; round < 60; ++round) {
    const int symbols = 2 + static_cast<int>(rng() % 285);
    // Split leaves of a complete binary tree until there are enough of them.
    std::vector<int> leaves{0};
    while (static_cast<int>(leaves.size()) < symbols) {
      const size_t i = rng() % leaves.size();
      if (leaves[i] >= 15) continue;
      const int depth = ++leaves[i];
      leaves.push_back(depth);
    }
    std::vector<int> lengths(286, 0);
    std::vector<int> order(286);
    for (int i = 0; i < 286; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    const bool incomplete = round % 3 == 0;
    for (int i = 0; i < symbols; ++i)
      if (!(incomplete && rng() % 4 == 0)) lengths[order[i]] = leaves[i];
    const std::vector<uint32_t> codes = inflatetest::CanonicalCodes(lengths);

    std::vector<int32_t> loaded(lengths.begin(), lengths.end());
    TAbDfDecodeHuffmanTree tree(286, 15, tuDecodeOnly);
    tree.LoadCodeLengths(loaded.data(), 0, 286, LengthExtraBits, 31, 257);
    // Every 15-bit input: the symbol whose code its first bits are, if any.
    std::vector<int> expected(1u << 15, -1);
    for (int sym = 0; sym < 286; ++sym) {
      if (!lengths[sym]) continue;
      for (uint32_t i = Reverse(codes[sym], lengths[sym]); i < (1u << 15); i += 1u << lengths[sym]) expected[i] = sym;
    }
    for (uint32_t bits = 0; bits < (1u << 15); ++bits) {
      const uint32_t e = tree.Lookup(bits);
      const int expectSymbol = expected[bits];
      if (expectSymbol < 0) {
        ASSERT_EQ(Length(e), 0u) << "round " << round;
      } else {
        ASSERT_EQ(Symbol(e), static_cast<uint32_t>(expectSymbol)) << "round " << round;
        ASSERT_EQ(Length(e), static_cast<uint32_t>(lengths[expectSymbol]));
        ASSERT_EQ(Extra(e), expectSymbol >= 257 ? LengthExtraBits[expectSymbol - 257] : 0u);
      }
    }
  }
}

}  // namespace
