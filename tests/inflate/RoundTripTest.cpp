// Round trips against zlib: random and structured inputs compressed at every
// level and with every strategy decode byte-exact, with the right CRC-32,
// the source left right after the compressed data, and the sizes reported.
#include <gtest/gtest.h>

#include <random>

#include "tests/inflate/InflateTestKit.h"

using namespace inflatetest;

namespace {

// Inputs of many shapes: random bytes, text-like runs of words, long runs of
// one byte, short repeating patterns, and mixtures with far and near repeats.
std::string MakeInput(std::mt19937& rng, int kind, size_t size) {
  std::string s;
  s.reserve(size);
  std::uniform_int_distribution<int> byte(0, 255);
  static const char* words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog ",
                                "deflate ", "window ", "\r\n", "archive ", "12345 ", "zip "};
  switch (kind % 6) {
    case 0:
      while (s.size() < size) s.push_back(static_cast<char>(byte(rng)));
      break;
    case 1:
      while (s.size() < size) s += words[rng() % 14];
      break;
    case 2:
      while (s.size() < size) s.append(1 + rng() % 600, static_cast<char>(byte(rng)));
      break;
    case 3: {
      std::string pattern;
      const size_t plen = 1 + rng() % 12;
      for (size_t i = 0; i < plen; ++i) pattern.push_back(static_cast<char>(byte(rng)));
      while (s.size() < size) s += pattern;
      break;
    }
    case 4:
      // Small alphabet: long codes and many matches.
      while (s.size() < size) s.push_back(static_cast<char>('a' + std::geometric_distribution<int>(0.3)(rng) % 26));
      break;
    default:
      // Blocks copied from far back, then random noise between them.
      while (s.size() < size) {
        if (s.size() > 100 && rng() % 2) {
          const size_t from = rng() % s.size();
          const size_t len = std::min<size_t>(1 + rng() % 300, s.size() - from);
          s += s.substr(from, len);
        } else {
          for (int i = 0; i < 50; ++i) s.push_back(static_cast<char>(byte(rng)));
        }
      }
  }
  s.resize(size);
  return s;
}

void CheckRoundTrip(const std::string& input, const std::string& compressed, const std::string& what) {
  const std::string trailer = "TRAILER-BYTES";
  const Decoded d = Decode(compressed, 0, 0, trailer);
  ASSERT_EQ(d.Output.size(), input.size()) << what;
  ASSERT_TRUE(d.Output == input) << what;
  EXPECT_EQ(d.Result, ZlibCrc32(input)) << what;
  EXPECT_EQ(d.ProducedSize, static_cast<int64_t>(input.size())) << what;
  EXPECT_EQ(d.ConsumedSize, static_cast<int64_t>(compressed.size())) << what;
  EXPECT_EQ(d.SourcePosition, static_cast<int64_t>(compressed.size())) << what;
}

TEST(InflateRoundTrip, ZlibAllLevelsAndShapes) {
  std::mt19937 rng(1234);
  int cases = 0;
  for (int round = 0; round < 40; ++round) {
    for (int kind = 0; kind < 6; ++kind) {
      // Mostly small inputs, some crossing the 32 KiB slides and the 16 KiB input refills.
      size_t size = rng() % 30 == 0 ? rng() % 120000 : rng() % 3000;
      if (round == 0) size = kind;  // empty and tiny inputs
      const std::string input = MakeInput(rng, kind, size);
      for (int level = 0; level <= 9; ++level) {
        const std::string c = ZlibDeflate(input, level);
        CheckRoundTrip(input, c, "kind " + std::to_string(kind) + " size " + std::to_string(size) + " level " +
                                     std::to_string(level));
        ++cases;
        if (HasFatalFailure()) return;
      }
    }
  }
  EXPECT_EQ(cases, 2400);
}

TEST(InflateRoundTrip, ZlibStrategies) {
  std::mt19937 rng(99);
  const int strategies[] = {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (int round = 0; round < 12; ++round) {
    for (int kind = 0; kind < 6; ++kind) {
      const std::string input = MakeInput(rng, kind, rng() % 10 == 0 ? rng() % 70000 : rng() % 3000);
      for (int strategy : strategies) {
        for (int memLevel : {1, 9}) {
          CheckRoundTrip(input, ZlibDeflate(input, 1 + static_cast<int>(rng() % 9), strategy, memLevel),
                         "strategy " + std::to_string(strategy));
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

}  // namespace
