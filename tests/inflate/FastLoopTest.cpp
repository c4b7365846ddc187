// The fast decode loop against the careful path alone, which follows the bit
// input and the window step by step: the same output, the same progress
// calls, the same bytes consumed, and, when the progress callback aborts at
// a given refill, the same output up to that point (so every refill happens
// after exactly the same symbols). Deflate streams from zlib, Deflate64
// streams from 7-Zip, and output limits.
#include <gtest/gtest.h>

#include <random>

#include "engine/inflate/InflateFast.h"
#include "tests/inflate/InflateTestKit.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipEntryLocator.h"

using namespace inflatetest;

namespace {

struct Run {
  std::string Output;
  uint32_t Result = 0;
  int64_t Consumed = 0;
  std::vector<int32_t> Calls;
  std::string Failure;
  bool operator==(const Run&) const = default;
};

// A source whose reads deliver pieces of changing size (a fixed sequence), so
// that the buffer ends fall at many different places in the bit stream.
class TChunkedStream : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  int32_t Read(void* buffer, int32_t count) override {
    state_ = state_ * 1103515245u + 12345u;
    const int32_t piece = 1 + static_cast<int32_t>((state_ >> 16) % 700);
    return TMemoryStream::Read(buffer, count < piece ? count : piece);
  }

private:
  uint32_t state_ = 1;
};

Run RunOnce(const std::string& stream, uint32_t flags, bool fast, int abortAt, int64_t limit, int64_t inputSize) {
  InflateUseFastLoop = fast;
  TChunkedStream source(stream + std::string(40, '\x5A'));
  TMemoryStream destination;
  TAbDeflateHelper helper;
  helper.OptionFlags = flags;
  helper.OutputLimit = limit;
  helper.InputSize = inputSize;
  Run run;
  helper.ProgressCallback = [&](int32_t p) {
    run.Calls.push_back(p);
    if (static_cast<int>(run.Calls.size()) == abortAt) throw EAbAbortProgress();
  };
  try {
    run.Result = Inflate(&source, &destination, &helper);
    run.Consumed = helper.ConsumedSize;
  } catch (const EBaseException& e) {
    run.Failure = e.Message();
    run.Consumed = source.Position();
  }
  run.Output = destination.AsString();
  InflateUseFastLoop = true;
  return run;
}

void Compare(const std::string& stream, uint32_t flags, int64_t limit, const std::string& what) {
  // A small input size gives a progress call, and a chance to abort, at every refill.
  const Run careful = RunOnce(stream, flags, false, 0, limit, 1000);
  ASSERT_EQ(RunOnce(stream, flags, true, 0, limit, 1000), careful) << what;
  for (int abortAt = 1; abortAt <= static_cast<int>(careful.Calls.size()); abortAt += 1 + abortAt / 16)
    ASSERT_EQ(RunOnce(stream, flags, true, abortAt, limit, 1000), RunOnce(stream, flags, false, abortAt, limit, 1000))
        << what << ", abort at call " << abortAt;
}

TEST(FastLoop, SameResultsAsTheCarefulPath) {
  std::mt19937 rng(11);
  for (int round = 0; round < 24; ++round) {
    std::string input;
    const size_t size = 5000 + rng() % 40000;
    while (input.size() < size) {
      if (rng() % 3 == 0 && input.size() > 50) {
        const size_t from = rng() % input.size();
        input += input.substr(from, 1 + rng() % 200);
      } else {
        input.push_back(static_cast<char>('a' + rng() % (round % 2 ? 4 : 26)));
      }
    }
    const int level = 1 + static_cast<int>(rng() % 9);
    const int64_t limit = round % 4 == 3 ? static_cast<int64_t>(rng() % 60000) : 0;
    Compare(ZlibDeflate(input, level), 0, limit, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
  // Literals only, with codes up to 15 bits: rare bytes among a common one.
  // Runs of long codes ask the most bits of one fast-loop iteration.
  for (int round = 0; round < 12; ++round) {
    std::string input;
    while (input.size() < 30000) {
      const bool rare = rng() % (round % 3 + 2) == 0;
      input.push_back(static_cast<char>(rare ? 'b' + rng() % 200 : 'a'));
    }
    Compare(ZlibDeflate(input, 6, Z_HUFFMAN_ONLY), 0, 0, "long codes " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
  // Damaged streams: the same error after the same output.
  for (int round = 0; round < 40; ++round) {
    std::string input(8000, '\0');
    for (char& c : input) c = static_cast<char>('a' + rng() % 8);
    std::string stream = ZlibDeflate(input, 6);
    for (int k = 0; k < 3; ++k) stream[rng() % stream.size()] ^= static_cast<char>(1 << (rng() % 8));
    Compare(stream, 0, 0, "damaged " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

// Matches copied in whole words, or for distances below 8 as one repeated
// word, write past their end. Runs of every short period, broken by a stray
// byte at varying spacing so that the match lengths vary, go past the
// window's write point and its slides and up to output limits, so that
// copies end just before the stop point in every way.
TEST(FastLoop, SameResultsForShortDistancesAndRuns) {
  struct Case {
    int Period;
    size_t RunLength;
    int64_t Limit;
  };
  const std::vector<Case> cases = {
      {1, 300, 0},   {1, 9, 0},     {2, 40, 0},      {3, 17, 0},   {3, 600, 65535}, {4, 258, 0},
      {5, 33, 4097}, {6, 70, 0},    {7, 7, 0},       {7, 259, 0},  {8, 24, 0},      {9, 100, 32769},
      {12, 31, 0},   {15, 500, 0},  {16, 48, 65530}, {17, 33, 0},  {31, 64, 0},     {33, 258, 0},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    std::string pattern;
    for (int i = 0; i < c.Period; ++i) pattern.push_back(static_cast<char>(rng()));
    std::string input;
    while (input.size() < 100000) {
      const size_t run = 1 + rng() % c.RunLength;
      for (size_t i = 0; i < run; ++i) input.push_back(pattern[input.size() % pattern.size()]);
      input.push_back(static_cast<char>(rng()));
    }
    const std::string what = "period " + std::to_string(c.Period) + ", runs up to " + std::to_string(c.RunLength);
    Compare(ZlibDeflate(input, 9), 0, c.Limit, what);
    if (HasFatalFailure()) return;
    Compare(ZlibDeflate(input, 1), 0, c.Limit, what + ", level 1");
    if (HasFatalFailure()) return;
  }
}

TEST(FastLoop, SameResultsOnDeflate64) {
  const std::string bytes = bwtest::ReadFile(bwtest::TestDataDir() / "inflate/deflate64_mx9.zip");
  for (const auto& entry : bwtest::ListZipEntries(bytes)) {
    if (entry.Method != 9) continue;
    Compare(bwtest::EntryData(bytes, entry), dhEnhancedDeflate, 0, entry.Name);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
