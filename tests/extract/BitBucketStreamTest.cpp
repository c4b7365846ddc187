#include "engine/extract/BitBucketStream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "engine/util/Exceptions.h"

namespace {

// Bytes whose value tells their stream position (modulo 251, a prime, so that
// a ring offset mistake shows).
std::vector<uint8_t> Pattern(int64_t from, int32_t count) {
  std::vector<uint8_t> v(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) v[i] = static_cast<uint8_t>((from + i) % 251);
  return v;
}

template <typename E>
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

}  // namespace

TEST(BitBucketStream, RingSizeFollowsTheRequest) {
  const std::pair<uint32_t, int32_t> cases[] = {{0, 33792},    {1024, 33792}, {65536, 33792},
                                                {4096, 5120},  {8192, 9216},  {32768, 33792}};
  for (auto [requested, ring] : cases) EXPECT_EQ(TAbBitBucketStream(requested).GetRingSize(), ring) << requested;
}

TEST(BitBucketStream, ReadsBackTheLastRingFullAcrossTheWrap) {
  TAbBitBucketStream s(4096);
  auto a = Pattern(0, 5120);
  auto b = Pattern(5120, 100);
  EXPECT_EQ(s.Write(a.data(), 5120), 5120);
  EXPECT_EQ(s.Write(b.data(), 100), 100);
  EXPECT_EQ(s.Size(), 5220);
  EXPECT_EQ(s.Position(), 5220);

  EXPECT_EQ(MessageOf<EAbBBSSeekOutsideBuffer>([&] { s.Seek(100, TSeekOrigin::soBeginning); }),
            "BBS: New position is outside the buffer");
  EXPECT_EQ(s.Seek(101, TSeekOrigin::soBeginning), 101);
  std::vector<uint8_t> got(5119);
  EXPECT_EQ(s.Read(got.data(), 5119), 5119);
  EXPECT_EQ(got, Pattern(101, 5119));
  EXPECT_EQ(s.Position(), 5220);
}

TEST(BitBucketStream, SeeksFromEachOriginAndReadsInPieces) {
  TAbBitBucketStream s(4096);
  // Many odd-sized writes so that the write offset lands everywhere in the ring.
  int64_t written = 0;
  for (int32_t n : {1000, 3000, 5120, 7, 4096, 333}) {
    auto v = Pattern(written, n);
    s.Write(v.data(), n);
    written += n;
  }
  ASSERT_EQ(s.Size(), written);
  EXPECT_EQ(s.Seek(-5000, TSeekOrigin::soEnd), written - 5000);
  EXPECT_EQ(s.Seek(10, TSeekOrigin::soCurrent), written - 4990);
  std::vector<uint8_t> got(1990);
  s.Read(got.data(), 1990);
  EXPECT_EQ(got, Pattern(written - 4990, 1990));
  got.resize(3000);
  s.Read(got.data(), 3000);
  EXPECT_EQ(got, Pattern(written - 3000, 3000));
  // Nothing is left after the position now.
  EXPECT_THROW(s.Read(got.data(), 1), EAbBBSReadTooManyBytes);
}

TEST(BitBucketStream, EdgeFailuresChangeNothing) {
  TAbBitBucketStream s(4096);
  // A seek from the end by 0 always succeeds, even on an empty stream.
  EXPECT_EQ(s.Seek(0, TSeekOrigin::soEnd), 0);
  std::vector<uint8_t> big(5121, 7);
  EXPECT_EQ(MessageOf<EAbBBSWriteTooManyBytes>([&] { s.Write(big.data(), 5121); }),
            "BBS: request to write too many bytes [5121]");
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(MessageOf<EAbBBSReadTooManyBytes>([&] { s.Read(big.data(), 5121); }),
            "BBS: request to read too many bytes [5121]");

  auto v = Pattern(0, 50);
  s.Write(v.data(), 50);
  // The position stands at the end after a write: nothing to read.
  uint8_t one = 0;
  EXPECT_EQ(MessageOf<EAbBBSReadTooManyBytes>([&] { s.Read(&one, 1); }), "BBS: request to read too many bytes [1]");
  EXPECT_THROW(s.Seek(51, TSeekOrigin::soBeginning), EAbBBSSeekOutsideBuffer);
  // Before the first byte nothing was ever written.
  EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), EAbBBSSeekOutsideBuffer);
  EXPECT_THROW(s.Seek(0, static_cast<TSeekOrigin>(7)), EAbBBSInvalidOrigin);
  EXPECT_EQ(s.Position(), 50);
  EXPECT_EQ(s.Seek(0, TSeekOrigin::soBeginning), 0);
  std::vector<uint8_t> got(50);
  s.Read(got.data(), 50);
  EXPECT_EQ(got, v);
  // A write appends at the end wherever the position stood.
  s.Seek(10, TSeekOrigin::soBeginning);
  s.Write(v.data(), 1);
  EXPECT_EQ(s.Size(), 51);
  EXPECT_EQ(s.Position(), 51);
}
