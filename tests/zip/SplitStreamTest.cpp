/*
 * Reads small part files through TAbSpanStream and checks how it passes from one to the next. At
 * the end of a part the stream calls ImageRequestHandler with the number of the part it wants; the
 * handler fills in a file name, leaves the name of the open part to end the set, or sets abort.
 * The fixture writes three parts whose texts differ, so the joined output shows which parts were
 * read and in what order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/util/Exceptions.h"
#include "engine/zip/SplitStream.h"
#include "tests/support/TestPaths.h"

namespace {

constexpr uint16_t ReadMode = fmOpenRead | fmShareDenyNone;

std::string PartName(size_t n) {
  std::string name = "p";
  name += std::to_string(n);
  return name;
}

class SpanStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    bwtest::WriteFile(Dir / "p1", "first");
    bwtest::WriteFile(Dir / "p2", "second");
    bwtest::WriteFile(Dir / "p3", "third");
  }
  std::string ReadAll(TAbSpanStream& s) {
    std::string out;
    // Smaller than each of the parts, so a part takes several reads: "first" arrives as "firs" and
    // "t".
    char buffer[4];
    for (int32_t got; (got = s.Read(buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(got));
    return out;
  }

  bwtest::ScratchDir Dir;
};

TEST_F(SpanStreamTest, NeedsAFullPath) {
  try {
    // A bare name is refused before any file is opened; a full path to a missing file gives the
    // open error instead.
    TAbSpanStream s("p1", ReadMode, true, 0);
    FAIL();
  } catch (const EAbException& e) {
    EXPECT_EQ(e.Message(), "Full Path Required");
  }
  EXPECT_THROW(TAbSpanStream(Dir / "missing", ReadMode, true, 0), EFOpenError);
}

TEST_F(SpanStreamTest, IgnoringSpanningReadsOnePartOnly) {
  TAbSpanStream s(Dir / "p1", ReadMode, true, 0);
  s.IgnoreSpanning = true;
  int calls = 0;
  s.ImageRequestHandler = [&](TObject*, int32_t, std::string&, bool&) { ++calls; };
  EXPECT_EQ(ReadAll(s), "first");
  EXPECT_EQ(calls, 0);
  // 22 bytes before the end of a 5-byte part would be position -17.
  EXPECT_EQ(s.Seek(-22, TSeekOrigin::soEnd), 0) << "clamped to the start";
  EXPECT_EQ(s.Seek(100, TSeekOrigin::soBeginning), 5) << "clamped to the end";
}

TEST_F(SpanStreamTest, WithoutHandlerTheEndOfThePartEndsTheData) {
  TAbSpanStream s(Dir / "p1", ReadMode, true, 0);
  EXPECT_EQ(ReadAll(s), "first");
  EXPECT_FALSE(s.ManagesParts);
}

TEST_F(SpanStreamTest, MovesOnToTheNextPartsByItself) {
  TAbSpanStream s(Dir / "p1", ReadMode, true, 0);
  std::vector<int32_t> asked;
  s.ImageRequestHandler = [&](TObject* sender, int32_t image, std::string& name, bool& abort) {
    EXPECT_EQ(sender, static_cast<TObject*>(&s));
    EXPECT_FALSE(abort);
    asked.push_back(image);
    // The request is counted first, so request 1 names p2 and request 2 names p3; the third leaves
    // the name as it came in.
    if (asked.size() <= 2) name = Dir / PartName(asked.size() + 1);
  };
  // The third request names the open part again: the set ends there.
  EXPECT_EQ(ReadAll(s), "firstsecondthird");
  EXPECT_EQ(asked, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(s.ManagesParts);
  // Counted from 0, and still at the third part because the last request opened nothing new.
  EXPECT_EQ(s.SpanNumber, 2);
}

TEST_F(SpanStreamTest, RemovableMediaAsksForDiskNumbersFromTwo) {
  // The third constructor argument is false here, and the first request is then for 2 rather than
  // 1.
  TAbSpanStream s(Dir / "p1", ReadMode, false, 0);
  std::vector<int32_t> asked;
  s.ImageRequestHandler = [&](TObject*, int32_t image, std::string& name, bool& abort) {
    asked.push_back(image);
    name = Dir / "p2";
    abort = asked.size() == 2;
  };
  char buffer[16];
  // A read stops at the end of the part even when the buffer has room, so 16 bytes asked give 5,
  // and the next part comes with the next read.
  EXPECT_EQ(s.Read(buffer, 16), 5);
  EXPECT_EQ(s.Read(buffer, 16), 6);
  EXPECT_THROW(s.Read(buffer, 16), EAbUserAbort);
  EXPECT_EQ(asked, (std::vector<int32_t>{2, 3}));
  EXPECT_TRUE(s.Cancelled);
}

TEST_F(SpanStreamTest, StartDiskNumbersTheRequests) {
  TAbSpanStream s(Dir / "p2", ReadMode, true, 0);
  // p2 now counts as disk 4. Its end asks for 5, which opens p3; the end of p3 asks for 6, and
  // getting p3 again ends the data.
  s.StartDisk = 4;
  int32_t asked = -1;
  s.ImageRequestHandler = [&](TObject*, int32_t image, std::string& name, bool&) {
    asked = image;
    name = Dir / "p3";
  };
  EXPECT_EQ(ReadAll(s), "secondthird");
  EXPECT_EQ(asked, 6) << "asked again after p3, for the part after disk 5";
  EXPECT_EQ(s.PartNumber(), 5);
}

TEST_F(SpanStreamTest, SeekingPastThePartContinuesInTheNextOne) {
  TAbSpanStream s(Dir / "p1", ReadMode, true, 0);
  s.ImageRequestHandler = [&](TObject*, int32_t image, std::string& name, bool&) {
    name = Dir / PartName(static_cast<size_t>(image + 1));
  };
  // Position 7 lies 2 bytes past the 5 of "first", so the stream lands at offset 2 of "second", on
  // the c.
  EXPECT_EQ(s.Seek(7, TSeekOrigin::soBeginning), 2);
  char c = 0;
  EXPECT_EQ(s.Read(&c, 1), 1);
  EXPECT_EQ(c, 'c');
  // After the read the stream is at offset 3 of p2. Four back is one before its start, which is
  // offset 4 of p1, the final t.
  EXPECT_EQ(s.Seek(-4, TSeekOrigin::soCurrent), 4);
  EXPECT_EQ(s.Read(&c, 1), 1);
  EXPECT_EQ(c, 't');
  EXPECT_EQ(s.PartNumber(), 0);
}

}  // namespace
