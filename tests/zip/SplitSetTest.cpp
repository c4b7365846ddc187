// Split sets as Info-ZIP's zip -s makes them (name.z01, name.z02, ...,
// name.zip): loading from the last part, and reading entries whose data runs
// on from one part into the next.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/util/Exceptions.h"
#include "engine/zip/ZipArchive.h"
#include "platform/Host.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipBuild.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t ReadMode = fmOpenRead | fmShareDenyNone;

// The seed fixes the sequence, so each run builds the same files and the parts break at the same
// places.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// Reads an item's stored bytes the way the extraction does: open the part
// that holds its local header unless the stream is already there, read the
// header, then read the data, letting the stream move on from part to part.
std::string ReadStoredData(TAbZipArchive& archive, TAbZipItem& item) {
  if (archive.IsSplitSet && item.DiskNumberStart() != archive.CurrentDisk) {
    // CurrentDisk has to be set even when no part is opened below, since the next call compares
    // its item's disk with it.
    archive.CurrentDisk = item.DiskNumberStart();
    auto* span = archive.SplitStream();
    if (span == nullptr) throw EAbZipBadSpanStream();
    // Reading the entry before may already have carried the stream into this part; then it need
    // not be opened again.
    if (span->PartNumber() != item.DiskNumberStart()) {
      bool abort = false;
      archive.OpenPart(archive.CurrentDisk, abort);
    }
  }
  // The offset counts from the start of the part that holds the local header, so the seek must
  // come after the part has been chosen.
  archive.Stream->Seek(item.RelativeOffset(), TSeekOrigin::soBeginning);
  TAbZipLocalFileHeader local;
  // Loading the header has to leave the stream just behind the name and extra field, because the
  // data is read from there without another seek.
  local.LoadFromStream(*archive.Stream);
  std::string data(static_cast<size_t>(item.GetPackedSize()), '\0');
  archive.Stream->ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
  return data;
}

// The same with the rule that leaves part changes to the stream once it has
// moved on by itself: the part is opened only while the stream never moved.
std::string ReadLeavingPartsToTheStream(TAbZipArchive& archive, TAbZipItem& item) {
  if (archive.IsSplitSet && item.DiskNumberStart() != archive.CurrentDisk) {
    archive.CurrentDisk = item.DiskNumberStart();
    auto* span = archive.SplitStream();
    // Once ManagesParts is set there is no OpenPart call, and the new CurrentDisk is the only hint
    // given here of the part wanted before the seek.
    if (!span->ManagesParts) {
      bool abort = false;
      archive.OpenPart(archive.CurrentDisk, abort);
    }
  }
  archive.Stream->Seek(item.RelativeOffset(), TSeekOrigin::soBeginning);
  TAbZipLocalFileHeader local;
  local.LoadFromStream(*archive.Stream);
  std::string data(static_cast<size_t>(item.GetPackedSize()), '\0');
  archive.Stream->ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
  return data;
}

// Builds a fresh four-part set for each test, so a test may delete or rename parts without
// disturbing the others.
class SplitSetTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The data comes to 100000 + 3000 + 150000 + 5 = 253005 bytes. At 65536 bytes a part that is
    // more than three parts (196608) and less than four (262144), which gives z01, z02, z03 and
    // the final zip. a.bin runs from disk 0 into disk 1, c.bin from disk 1 into disk 3.
    Files = {{"a.bin", RandomBytes(100000, 1)}, {"b.txt", RandomBytes(3000, 2)}, {"c.bin", RandomBytes(150000, 3)},
             {"d.txt", "small"}};
    std::string names;
    for (const auto& [name, data] : Files) {
      bwtest::WriteFile(Dir / name, data);
      names += " " + name;
    }
    // -0 stores the files uncompressed, so an entry's packed bytes can be compared directly with
    // the data in Files.
    const std::string command = "cd " + bwtest::ShellQuote(Dir.Path().string()) + " && zip -q -0 -s 64k set.zip" + names;
    ASSERT_EQ(bwtest::RunCommand(command).ExitCode, 0) << "Info-ZIP zip is needed to make split sets";
    ASSERT_TRUE(fs::exists(Dir / "set.z01"));
    ASSERT_TRUE(fs::exists(Dir / "set.z03"));
  }

  // Kept in the order in which the names are passed to zip, because the tests compare Files[i]
  // with the archive's item i.
  std::vector<std::pair<std::string, std::string>> Files;
  bwtest::ScratchDir Dir;
};

TEST_F(SplitSetTest, LoadsFromTheLastPartAndReadsAcrossParts) {
  TAbZipArchive archive(Dir / "set.zip", ReadMode);
  std::vector<int> progress;
  // Bound before Load, which is what reports the progress recorded here.
  archive.OnArchiveProgress = [&](TObject*, uint8_t p, bool&) { progress.push_back(p); };
  archive.Load();
  ASSERT_EQ(archive.Count(), 4);
  EXPECT_TRUE(archive.IsSplitSet);
  EXPECT_TRUE(archive.IsImageSet);
  EXPECT_EQ(archive.DirectoryFooter->DiskNumber, 3);
  // Four entries give steps of 25, and a closing 100 follows the one for the last entry.
  EXPECT_EQ(progress, (std::vector<int>{25, 50, 75, 100, 100}));
  int lastDisk = -1;
  for (int32_t i = 0; i < archive.Count(); ++i) {
    auto* item = static_cast<TAbZipItem*>(archive.Contents->Items(i));
    SCOPED_TRACE(item->GetStoredName());
    EXPECT_EQ(item->GetStoredName(), Files[static_cast<size_t>(i)].first);
    // Entries were written one after another, so their starting disks may repeat but not go back.
    EXPECT_GE(item->DiskNumberStart(), lastDisk);
    lastDisk = item->DiskNumberStart();
    EXPECT_EQ(ReadStoredData(archive, *item), Files[static_cast<size_t>(i)].second);
  }
  EXPECT_GE(lastDisk, 2) << "the entries spread over the parts";
}

TEST_F(SplitSetTest, EntriesLeftUnreadOrReadOutOfOrderDoNotMisplaceTheNext) {
  TAbZipArchive archive(Dir / "set.zip", ReadMode);
  archive.Load();
  auto item = [&](int32_t i) { return static_cast<TAbZipItem*>(archive.Contents->Items(i)); };
  // These two disk numbers are what the reading order below rests on; if zip laid out the set
  // differently, the test would no longer cover the jumps it is meant to.
  ASSERT_EQ(item(3)->DiskNumberStart(), 3);
  ASSERT_EQ(item(1)->DiskNumberStart(), 1);
  // The first entry runs on into disk 1; the next two (up to disk 3) are
  // skipped, as a failed entry would be; the last starts on disk 3.
  EXPECT_EQ(ReadLeavingPartsToTheStream(archive, *item(0)), Files[0].second);
  // Crossing from disk 0 into disk 1 during the read sets this flag, so the reads that follow take
  // the path without OpenPart.
  EXPECT_TRUE(archive.SplitStream()->ManagesParts);
  EXPECT_EQ(ReadLeavingPartsToTheStream(archive, *item(3)), Files[3].second);
  // Goes back from disk 3 to disk 1, so the stream must be able to return to an earlier part as
  // well as skip ahead.
  EXPECT_EQ(ReadLeavingPartsToTheStream(archive, *item(1)), Files[1].second);
  EXPECT_EQ(ReadLeavingPartsToTheStream(archive, *item(2)), Files[2].second);
}

TEST_F(SplitSetTest, ImageRequestsGoThroughTheEvent) {
  TAbZipArchive archive(Dir / "set.zip", ReadMode);
  archive.Load();
  std::vector<int32_t> asked;
  // Set after Load, so requests made while loading are not recorded. Image numbers start at 0 and
  // file names at 1: image 0 is set.z01, image 1 is set.z02, and image 3 is the last part,
  // set.zip.
  archive.OnRequestImage = [&](TObject* sender, int32_t image, std::string& name, bool& abort) {
    EXPECT_EQ(sender, &archive);
    EXPECT_FALSE(abort);
    asked.push_back(image);
    std::string part = "set.z0";
    part += std::to_string(image + 1);
    name = Dir / (image >= 3 ? std::string("set.zip") : part);
  };
  auto* first = static_cast<TAbZipItem*>(archive.Contents->Items(0));
  EXPECT_EQ(ReadStoredData(archive, *first), Files[0].second);
  // An ASSERT, because the lines below index the vector and must not run when it is too short.
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0], 0) << "the part with the first local header";
  EXPECT_EQ(asked[1], 1) << "the next part, asked for by the stream";

  archive.OnRequestImage = [](TObject*, int32_t, std::string&, bool& abort) { abort = true; };
  auto* third = static_cast<TAbZipItem*>(archive.Contents->Items(2));
  bool abort = false;
  // Refusing the image both throws and leaves the caller's abort flag set.
  EXPECT_THROW(archive.OpenPart(third->DiskNumberStart(), abort), EAbUserAbort);
  EXPECT_TRUE(abort);
}

TEST_F(SplitSetTest, MissingPartsAreReported) {
  TAbZipArchive archive(Dir / "set.zip", ReadMode);
  archive.Load();
  fs::remove(Dir / "set.z01");
  bool abort = false;
  // No OnRequestImage handler is bound, so the archive works out the name of part 0 itself and
  // finds set.z01 gone.
  EXPECT_THROW(archive.OpenPart(0, abort), EAbFileNotFound);
  // The last part is the archive itself, found whatever the case of its extension.
  fs::rename(Dir / "set.zip", Dir / "set.ZiP");
  archive.OpenPart(3, abort);
  // (On Windows the name asked for, ".ZIP", already finds it.)
  EXPECT_TRUE(Host::SamePath(archive.SplitStream()->ImageName, Dir / "set.ZiP")) << archive.SplitStream()->ImageName;
}

TEST_F(SplitSetTest, ADirectoryThatStartsInAnEarlierPartIsFollowed) {
  // Make a set whose central directory starts in one part and ends in the next.
  bwtest::ScratchDir dir;
  std::string names;
  // The names are long to swell the directory: a name with a three-digit number has 51 + 3 + 4 =
  // 58 characters, and its central header takes at least 46 + 58 = 104 bytes. 400 of them need
  // some 40000 bytes, and pad.bin moves the directory's start so that it runs over a part
  // boundary.
  for (int i = 0; i < 400; ++i) {
    const std::string name = "file_with_a_rather_long_name_to_fill_the_directory_" + std::to_string(i) + ".txt";
    bwtest::WriteFile(dir / name, std::to_string(i));
    names += " " + name;
  }
  bwtest::WriteFile(dir / "pad.bin", RandomBytes(40000, 9));
  const std::string command = "cd " + bwtest::ShellQuote(dir.Path().string()) + " && zip -q -0 -s 64k many.zip pad.bin" + names;
  ASSERT_EQ(bwtest::RunCommand(command).ExitCode, 0);
  TAbZipArchive archive(dir / "many.zip", ReadMode);
  archive.Load();
  ASSERT_EQ(archive.Count(), 401);
  // Guards the set-up: if the directory fell into a single part, the checks below would pass
  // without testing anything new.
  EXPECT_NE(archive.DirectoryFooter->StartDiskNumber, archive.DirectoryFooter->DiskNumber)
      << "the set was meant to split its directory";
  EXPECT_EQ(archive.Contents->Items(400)->GetStoredName(),
            "file_with_a_rather_long_name_to_fill_the_directory_399.txt");
  // pad.bin is named first and becomes item 0, so item 400 is the file numbered 399, whose content
  // is its number.
  auto* last = static_cast<TAbZipItem*>(archive.Contents->Items(400));
  EXPECT_EQ(ReadStoredData(archive, *last), "399");
}

TEST(SplitFixture, EntriesRunOnAcrossParts) {
  bwtest::ScratchDir dir;
  // The parts go into one folder under their own names, since no handler is bound to say where
  // they are.
  for (const char* part : {"split.z01", "split.z02", "split.zip"})
    fs::copy_file(bwtest::TestDataDir() / "fixtures/structure/split" / part, dir.Path() / part);
  TAbZipArchive archive(dir / "split.zip", ReadMode);
  archive.Load();
  ASSERT_EQ(archive.Count(), 3);
  EXPECT_TRUE(archive.IsImageSet);
  int64_t total = 0;
  for (int32_t i = 0; i < archive.Count(); ++i) {
    auto* item = static_cast<TAbZipItem*>(archive.Contents->Items(i));
    const std::string data = ReadStoredData(archive, *item);
    EXPECT_EQ(static_cast<int64_t>(data.size()), item->GetPackedSize());
    total += item->GetPackedSize();
  }
  EXPECT_GT(total, 65536) << "some entry crossed a part boundary";
}

}  // namespace

namespace {

TEST(SplitSignature, ASetThatFitsInOnePartIsAnOrdinaryArchive) {
  bwtest::ScratchDir dir;
  bwtest::WriteFile(dir / "a.txt", "hello\n");
  const std::string command = "cd " + bwtest::ShellQuote(dir.Path().string()) + " && zip -q -0 -s 64k one.zip a.txt";
  ASSERT_EQ(bwtest::RunCommand(command).ExitCode, 0);
  {
    // The inner scope closes this stream before the archive opens the same file.
    TFileStream file(dir / "one.zip", ReadMode);
    EXPECT_EQ(TAbZipArchive::CheckZipContent(file), 2) << "begins with the split signature";
  }
  TAbZipArchive archive(dir / "one.zip", ReadMode);
  archive.Load();
  ASSERT_EQ(archive.Count(), 1);
  // The split signature at the front is not enough to make a split set; with a single part the
  // archive is read as an ordinary one.
  EXPECT_FALSE(archive.IsSplitSet);
  EXPECT_EQ(ReadStoredData(archive, *static_cast<TAbZipItem*>(archive.Contents->Items(0))), "hello\n");
}

}  // namespace
