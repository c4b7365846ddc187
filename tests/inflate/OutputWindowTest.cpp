// The output window: literals and overlapping matches, checksums, slides,
// the part limit, count-only mode, and matches reaching too far back.
#include <gtest/gtest.h>

#include <zlib.h>

#include "engine/inflate/OutputWindow.h"
#include "tests/inflate/InflateTestKit.h"

namespace {

// Drives the output window directly, with no decoder in front of it: the tests append literals,
// matches and byte blocks, then compare the memory stream, checksum, position or limit with
// expected values. The window holds bytes back until it slides, so the stream is complete only
// after Close, and the content checks call Close first.
TEST(OutputWindow, OverlappingMatchesRepeatTheirBytes) {
  TMemoryStream dest;
  {
    TAbDfOutputWindow w(&dest, false, true, 0, false);
    w.AppendLiteral('a');
    // Arguments are length, then distance. Distance 1 repeats the last byte, so one literal and
    // this match give eleven letters a; length 4 at distance 2 later turns "xy" into "xyxyxy".
    w.AppendMatch(10, 1);
    w.AppendLiteral('x');
    w.AppendLiteral('y');
    w.AppendMatch(4, 2);
    w.AppendMatch(3, 6);  // not overlapping: one block
    w.Close();
  }
  EXPECT_EQ(dest.AsString(), "aaaaaaaaaaaxyxyxyxyx");
}

TEST(OutputWindow, Checksums) {
  struct Case {
    std::string Bytes;
    bool Crc;
    uint32_t Expected;
  };
  // Nothing appended leaves the start values, 0 for CRC-32 and 1 for Adler-32. For "abc" the Adler
  // sums run 98, 196, 295 and 98, 294, 589, which gives 0x0127 and 0x024D.
  const Case cases[] = {{"", true, 0}, {"", false, 1}, {"abc", true, 0x352441C2}, {"abc", false, 0x024D0127}};
  for (const Case& c : cases) {
    TMemoryStream dest;
    TAbDfOutputWindow w(&dest, false, c.Crc, 0, false);
    for (char ch : c.Bytes) w.AppendLiteral(static_cast<uint8_t>(ch));
    EXPECT_EQ(w.FinishChecksum(), c.Expected) << c.Bytes << (c.Crc ? " crc" : " adler");
  }
  // Long runs of 0xFF test the Adler-32 reductions.
  const std::string big(300000, '\xFF');
  // The running value is updated in place and must start at 1. Without reduction the second sum
  // would pass 10^13, far beyond 32 bits.
  uint32_t adler = 1;
  TAbDfOutputWindow::UpdateAdler32(adler, reinterpret_cast<const uint8_t*>(big.data()),
                                   static_cast<int32_t>(big.size()));
  EXPECT_EQ(adler, adler32(1, reinterpret_cast<const Bytef*>(big.data()), static_cast<uInt>(big.size())));
}

TEST(OutputWindow, PartLimit) {
  struct Case {
    bool Enhanced;
    int32_t Given;
    int32_t Expected;
  };
  // A limit is capped at 65536, or 98304 when enhanced. Zero and negative values both become 0,
  // with which the other tests append freely.
  const Case cases[] = {{false, 200000, 65536}, {true, 200000, 98304}, {false, 0, 0}, {false, -5, 0}, {false, 100, 100}};
  for (const Case& c : cases) {
    TMemoryStream dest;
    TAbDfOutputWindow w(&dest, c.Enhanced, true, c.Given, false);
    EXPECT_EQ(w.PartLimit, c.Expected);
  }
  TMemoryStream dest;
  {
    TAbDfOutputWindow w(&dest, false, true, 100, false);
    int appended = 0;
    // The exception skips the increment, so the count stays at 99 although the 100th byte is
    // already stored and Close still writes it.
    try {
      for (; appended < 1000; ++appended) w.AppendLiteral('z');
    } catch (const EAbPartSizedInflate&) {
    }
    EXPECT_EQ(appended, 99);  // the 100th literal raised
    w.Close();
  }
  EXPECT_EQ(dest.AsString(), std::string(100, 'z'));
}

TEST(OutputWindow, CountOnlyWritesNothing) {
  TMemoryStream dest;
  std::string data(70000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 300);
  TAbDfOutputWindow w(&dest, false, true, 0, true);
  // 70000 bytes pass the 65536 write point, so a slide that still wrote in this mode would show in
  // the stream.
  w.AppendBytes(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int32_t>(data.size()));
  EXPECT_EQ(w.FinishChecksum(), inflatetest::ZlibCrc32(data));
  EXPECT_EQ(w.OutputPosition(), 70000);
  EXPECT_EQ(dest.Size(), 0);
}

TEST(OutputWindow, SlideKeepsTheFarthestMatchSource) {
  for (bool enhanced : {false, true}) {
    const int32_t writePoint = enhanced ? 98304 : 65536;
    // In both modes the write point less this distance is 32768, which is the first byte the slide
    // keeps.
    const int32_t farthest = enhanced ? 65536 : 32768;
    std::string data(static_cast<size_t>(writePoint - 1), '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 31) ^ (i >> 8));
    TMemoryStream dest;
    TAbDfOutputWindow w(&dest, enhanced, true, 0, false);
    w.AppendBytes(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int32_t>(data.size()));
    EXPECT_EQ(dest.Size(), 0);
    w.AppendLiteral('!');  // the buffer holds the write point's worth: the first slide
    std::string expected = data + "!";
    EXPECT_EQ(dest.AsString(), expected.substr(0, 32768));
    w.AppendMatch(5, farthest);
    expected += expected.substr(expected.size() - static_cast<size_t>(farthest), 5);
    w.Close();
    EXPECT_EQ(dest.AsString(), expected);
  }
}

TEST(OutputWindow, MatchBeforeTheFirstByteIsRejected) {
  TMemoryStream dest;
  TAbDfOutputWindow w(&dest, false, true, 0, false);
  w.AppendLiteral('a');
  w.AppendLiteral('b');
  EXPECT_THROW(w.AppendMatch(3, 3), EAbInternalInflateError);
  // The rejected match left the window unchanged: this one copies "aba" after "ab".
  w.AppendMatch(3, 2);
  w.Close();
  EXPECT_EQ(dest.AsString(), "ababa");
}

}  // namespace
