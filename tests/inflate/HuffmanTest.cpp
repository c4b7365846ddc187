// Huffman decoding tables: the fixed trees, small hand-made codes, unreached
// entries, over-subscribed lengths, and random codes checked against a plain
// bit-by-bit decode (this covers the second-level tables), and the fast
// loop's tables (which the careful path reads as well) checked entry by
// entry against the ordinary ones.
#include <gtest/gtest.h>

#include <algorithm>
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

// The encoder's table, filled apart from the decoder's: every code it gives
// decodes back to its symbol with the same length and extra-bit count, a
// symbol without a code gets 0xFFFFFFFF, and each table is filled only for
// the usage that asks for it.
TEST(HuffmanTree, EncodeTableAgreesWithDecodeTable) {
  auto check = [](const TAbDfDecodeHuffmanTree& tree, const std::vector<int32_t>& lengths, const std::string& what) {
    ASSERT_EQ(tree.EncodeTable.size(), static_cast<size_t>(tree.AlphabetSize)) << what;
    for (int32_t s = 0; s < tree.AlphabetSize; ++s) {
      const uint32_t code = tree.EncodeTable[static_cast<size_t>(s)];
      if (lengths[static_cast<size_t>(s)] == 0) {
        ASSERT_EQ(code, 0xFFFFFFFFu) << what << ", symbol " << s;
        continue;
      }
      const uint32_t e = tree.Lookup(code & 0xFFFF);
      ASSERT_EQ(Symbol(e), static_cast<uint32_t>(s)) << what;
      ASSERT_EQ(Length(code), static_cast<uint32_t>(lengths[static_cast<size_t>(s)])) << what;
      ASSERT_EQ(Length(e), Length(code)) << what;
      ASSERT_EQ(Extra(e), Extra(code)) << what;
    }
  };

  const auto& lit = FixedLiteralTree();
  EXPECT_EQ(lit.EncodeTable[0], (8u << 16) | Reverse(0x30, 8));
  EXPECT_EQ(lit.EncodeTable[285], (16u << 24) | (8u << 16) | Reverse(0xC5, 8));
  std::vector<int32_t> fixed(288, 8);
  for (int s = 144; s < 256; ++s) fixed[s] = 9;
  for (int s = 256; s < 280; ++s) fixed[s] = 7;
  check(lit, fixed, "fixed literals");
  check(FixedDistanceTree(), std::vector<int32_t>(32, 5), "fixed distances");

  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<int> leaves{0};
    const int symbols = 2 + static_cast<int>(rng() % 280);
    while (static_cast<int>(leaves.size()) < symbols) {
      const size_t i = rng() % leaves.size();
      if (leaves[i] >= 15) continue;
      const int depth = ++leaves[i];
      leaves.push_back(depth);
    }
    std::vector<int32_t> lengths(286, 0);
    for (int i = 0; i < symbols; ++i) lengths[rng() % 286] = leaves[i];
    TAbDfDecodeHuffmanTree both(286, 15, tuBoth);
    both.LoadCodeLengths(lengths.data(), 0, 286, LengthExtraBits, 31, 257);
    check(both, lengths, "round " + std::to_string(round));
    TAbDfDecodeHuffmanTree encodeOnly(286, 15, tuEncodeOnly);
    encodeOnly.LoadCodeLengths(lengths.data(), 0, 286, LengthExtraBits, 31, 257);
    EXPECT_EQ(encodeOnly.EncodeTable, both.EncodeTable);
    EXPECT_TRUE(encodeOnly.DecodeTable.empty());
    TAbDfDecodeHuffmanTree decodeOnly(286, 15, tuDecodeOnly);
    decodeOnly.LoadCodeLengths(lengths.data(), 0, 286, LengthExtraBits, 31, 257);
    EXPECT_EQ(decodeOnly.DecodeTable, both.DecodeTable);
    EXPECT_TRUE(decodeOnly.EncodeTable.empty());
  }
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

// What the fast entry for an ordinary entry e must hold, in each mode:
// literals with their byte, lengths and distances with their base and all
// their bits, everything the fast loop must not take flagged careful.
struct TExpectedFast {
  bool Careful = false;
  bool Literal = false;
  uint32_t Value = 0;
  uint32_t Take = 0;
  uint32_t CodeLength = 0;
};

TExpectedFast Expect(uint32_t e, bool literalTree, bool enhanced) {
  const uint32_t symbol = Symbol(e), n = Length(e);
  TExpectedFast x;
  x.CodeLength = n;
  if (n == 0) {
    x.Careful = true;
  } else if (literalTree && symbol < 256) {
    x.Literal = true;
    x.Value = symbol;
    x.Take = n;
  } else if (literalTree && (symbol == 256 || symbol > 285)) {
    x.Careful = true;
  } else if (literalTree && symbol == 285 && !enhanced) {
    x.Value = 258;
    x.Take = n;
  } else if (literalTree) {
    x.Value = LengthBase[symbol - 257];
    x.Take = n + LengthExtraBits[symbol - 257];
  } else if (symbol > 29 && !enhanced) {
    x.Careful = true;
  } else {
    x.Value = DistanceBase[symbol];
    x.Take = n + DistanceExtraBits[symbol];
  }
  return x;
}

// The fast entry for the code at the start of bits, through the subtable
// when the first-level entry points to one.
uint32_t FastLookup(const TAbDfDecodeHuffmanTree& tree, uint32_t bits) {
  using namespace fastentry;
  uint32_t f = tree.FastTable.at(bits & tree.RootMask);
  if (f & PointerFlag) f = tree.FastTable.at((f >> 16) + ((bits >> tree.RootBits) & ((1u << (f & TakeMask)) - 1)));
  return f;
}

TEST(HuffmanTree, FastTablesAgreeWithDecodeTables) {
  using namespace fastentry;
  std::mt19937 rng(7);
  struct Case {
    int Alphabet;
    bool LiteralTree;
  };
  for (const Case c : {Case{286, true}, Case{288, true}, Case{30, false}, Case{32, false}}) {
    for (int round = 0; round < 24; ++round) {
      for (const bool enhanced : {false, true}) {
        // A random complete code over a random part of the alphabet (leaves
        // of a binary tree split at random), every third one left incomplete.
        const int symbols = 2 + static_cast<int>(rng() % static_cast<uint32_t>(c.Alphabet - 1));
        std::vector<int> leaves{0};
        while (static_cast<int>(leaves.size()) < symbols) {
          const size_t i = rng() % leaves.size();
          if (leaves[i] >= 15) continue;
          const int depth = ++leaves[i];
          leaves.push_back(depth);
        }
        std::vector<int32_t> lengths(static_cast<size_t>(c.Alphabet), 0);
        std::vector<int> order(static_cast<size_t>(c.Alphabet));
        for (int i = 0; i < c.Alphabet; ++i) order[static_cast<size_t>(i)] = i;
        std::shuffle(order.begin(), order.end(), rng);
        for (int i = 0; i < symbols; ++i)
          if (!(round % 3 == 0 && rng() % 4 == 0)) lengths[static_cast<size_t>(order[static_cast<size_t>(i)])] = leaves[static_cast<size_t>(i)];
        TAbDfDecodeHuffmanTree tree(c.Alphabet, 15, tuDecodeOnly);
        if (c.LiteralTree)
          tree.LoadCodeLengths(lengths.data(), 0, c.Alphabet, LengthExtraBits, 31, 257, FastLiteralSymbols(enhanced));
        else
          tree.LoadCodeLengths(lengths.data(), 0, c.Alphabet, DistanceExtraBits, 32, 0, FastDistanceSymbols(enhanced));
        ASSERT_EQ(tree.FastTable.size(), tree.DecodeTable.size());
        // The inflater's own trees build the fast table alone, the same.
        TAbDfDecodeHuffmanTree fastOnly(c.Alphabet, 15, tuFastDecodeOnly);
        if (c.LiteralTree)
          fastOnly.LoadCodeLengths(lengths.data(), 0, c.Alphabet, LengthExtraBits, 31, 257, FastLiteralSymbols(enhanced));
        else
          fastOnly.LoadCodeLengths(lengths.data(), 0, c.Alphabet, DistanceExtraBits, 32, 0, FastDistanceSymbols(enhanced));
        ASSERT_EQ(fastOnly.FastTable, tree.FastTable);
        ASSERT_TRUE(fastOnly.DecodeTable.empty());
        ASSERT_TRUE(fastOnly.EncodeTable.empty());
        for (uint32_t bits = 0; bits < (1u << 15); ++bits) {
          const uint32_t e = tree.Lookup(bits);
          const TExpectedFast x = Expect(e, c.LiteralTree, enhanced);
          const uint32_t f = FastLookup(tree, bits);
          const std::string what = "alphabet " + std::to_string(c.Alphabet) + ", round " + std::to_string(round) +
                                   (enhanced ? ", enhanced" : "") + ", bits " + std::to_string(bits);
          ASSERT_EQ(tree.FastEntry(bits), f) << what;
          ASSERT_EQ((f & CarefulFlag) != 0, x.Careful) << what;
          ASSERT_EQ((f >> CodeLengthShift) & CodeLengthMask, x.CodeLength) << what;
          if (x.Careful) {
            // The careful path decodes from this table too: it needs the
            // symbol of a reached code (end of block or an invalid symbol).
            if (x.CodeLength != 0) {
              ASSERT_EQ(f >> 16, Symbol(e)) << what;
            }
            continue;
          }
          ASSERT_EQ(f & PointerFlag, 0u) << what;
          // Bit 31 flags literals in a literal/length table only; in a
          // distance table it belongs to the base.
          if (c.LiteralTree) {
            ASSERT_EQ((f & LiteralFlag) != 0, x.Literal) << what;
          }
          ASSERT_EQ(x.Literal ? (f >> 16) & 0xFF : f >> 16, x.Value) << what;
          ASSERT_EQ(f & TakeMask, x.Take) << what;
        }
      }
    }
  }
}

}  // namespace
