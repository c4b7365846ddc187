/*
 * Builds ZIP bytes in memory or in scratch files and checks how TAbZipArchive finds the end
 * record, tells content kinds apart, loads directories and hands entries to its hooks. LoadTest
 * writes its bytes to a scratch file and opens them with a progress handler, whose percentages and
 * abort choice the fixture keeps. Load has to run before entries are counted, tested or extracted.
 * Damaged input is covered twice: by hand-made cases with exact messages, and by random changes
 * where only the exception family and the targets count.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/util/Exceptions.h"
#include "engine/zip/ZipArchive.h"
#include "platform/Errors.h"
#include "platform/Host.h"
#include "tests/support/TestPaths.h"
#include "tests/zip/ZipBytes.h"

using ziptest::BuildZip;
using ziptest::TArchiveOptions;
using ziptest::TEntry;

namespace {

// Reading with sharing left open lets a test keep its own stream on a file while an archive opens
// the same path.
constexpr uint16_t ReadMode = fmOpenRead | fmShareDenyNone;

// ---- Finding the end record ---------------------------------------------------------------

std::string WithComment(size_t commentLength, const std::string& stub = "") {
  // A run of 'c' holds no signature bytes, so the only end record in the result is the real one,
  // 22 bytes plus the comment length before the end.
  std::string comment(commentLength, 'c');
  return BuildZip({TEntry{.Name = "f.txt", .Data = "data"}}, TArchiveOptions{.Prefix = stub, .Comment = comment});
}

TEST(LocateEndRecord, FindsRecordsWithCommentsOfAnyLength) {
  // 65535 is the largest length that the 16-bit comment field can hold, which puts the record as
  // far from the end as the format allows.
  std::vector<size_t> lengths = {0, 1, 100, 2000, 65535};
  // Records that start just before the first windows' starts.
  for (size_t k = 470; k <= 530; ++k) lengths.push_back(k);
  for (size_t k = 1490; k <= 1530; ++k) lengths.push_back(k);
  for (size_t length : lengths) {
    // The stub of 70000 bytes makes the file longer than the largest comment plus record (65557
    // bytes), so the beginning of the file is out of reach of a search limited to that range.
    const std::string zip = WithComment(length, std::string(70000, 's'));
    TMemoryStream stream(zip);
    // An odd starting position shows that the search does not depend on where the stream stands.
    // On success the stream is left at the record, as the second check demands.
    stream.SetPosition(5);
    const int64_t expected = static_cast<int64_t>(zip.size() - length - 22);
    EXPECT_EQ(TAbZipArchive::LocateEndRecord(stream), expected) << length;
    EXPECT_EQ(stream.Position(), expected) << length;
  }
}

TEST(LocateEndRecord, SearchesBackToTheBeginningOfShortFiles) {
  // Without a stub the archive is 39 bytes of local entry, 51 of directory and 22 of end record,
  // so these files run from 112 to 712 bytes.
  for (size_t length : {0u, 5u, 300u, 600u}) {
    const std::string zip = WithComment(length);
    TMemoryStream stream(zip);
    EXPECT_EQ(TAbZipArchive::LocateEndRecord(stream), static_cast<int64_t>(zip.size() - length - 22)) << length;
  }
}

TEST(LocateEndRecord, NoRecordGivesMinusOneAndKeepsThePosition) {
  TMemoryStream stream(std::string(5000, 'x'));
  // A failed search has to put the stream back here, unlike a successful one, which moves it to
  // the record.
  stream.SetPosition(17);
  EXPECT_EQ(TAbZipArchive::LocateEndRecord(stream), -1);
  EXPECT_EQ(stream.Position(), 17);
  // The signature is present, but four bytes cannot hold the 22 bytes of a record, so it must not
  // count as one.
  TMemoryStream tiny(std::string("PK\5\6", 4));
  EXPECT_EQ(TAbZipArchive::LocateEndRecord(tiny), -1);
}

TEST(LocateEndRecord, SignaturesInTheCommentCountOnlyWhenConsistent) {
  // A record in the comment whose comment would run past the end, and one
  // whose comment ends early and whose directory is nowhere: both are passed
  // over and the real record is found.
  std::string overlong;
  ziptest::Put32(overlong, 0x06054B50);
  overlong += std::string(16, '\0');
  // The comment is said to be 500 bytes long, while only the three bytes "xyz" follow this record
  // in the file.
  ziptest::Put16(overlong, 500);
  std::string early;
  ziptest::Put32(early, 0x06054B50);
  ziptest::Put16(early, 0);
  ziptest::Put16(early, 0);
  ziptest::Put16(early, 1);
  ziptest::Put16(early, 1);
  // The directory is given as 46 bytes at offset 7, which lies inside the first local header,
  // where no directory signature stands. The comment length of 0 does not fit either, as "xyz"
  // still follows.
  ziptest::Put32(early, 46);
  ziptest::Put32(early, 7);
  ziptest::Put16(early, 0);
  for (const std::string& fake : {overlong, early}) {
    const std::string comment = "abc" + fake + "xyz";
    const std::string zip = BuildZip({TEntry{.Name = "f.txt", .Data = "data"}}, TArchiveOptions{.Comment = comment});
    TMemoryStream stream(zip);
    // The comment is 3 + 22 + 3 = 28 bytes, so the real record starts 50 bytes before the end.
    EXPECT_EQ(TAbZipArchive::LocateEndRecord(stream), static_cast<int64_t>(zip.size() - comment.size() - 22));
    // The archive works on the caller's stream here, which the search above has left at the real
    // end record, not at the beginning.
    TAbZipArchive archive(&stream, "/x/fake.zip");
    archive.Load();
    EXPECT_EQ(archive.Count(), 1);
  }
}

// ---- Content checks -------------------------------------------------------------------------

TEST(ContentChecks, ZipSplitAndSelfExtracting) {
  const std::string zip = WithComment(0);
  // Each case holds the bytes and the result expected from both checks. An archive behind a
  // program gives 1 and 3, a split marker at the front gives 2 and 0, and a program start without
  // an archive gives 0 from both.
  struct Case { std::string bytes; int32_t zipKind; int32_t sfxKind; };
  std::string spanned("PK\x07\x08", 4);
  std::string spanned2("PK00", 4);
  // The literal is split because the E of "ELF" is a hexadecimal digit and would otherwise be
  // taken into the \x escape.
  std::string elf("\x7F" "ELF", 4);
  const Case cases[] = {
      {zip, 1, 0},
      {spanned + "anything at all", 2, 0},
      {spanned2 + "x", 2, 0},
      {std::string("MZ") + std::string(1022, '\0') + WithComment(0, ""), 1, 3},
      {elf + std::string(100, '\0') + zip, 1, 3},
      {"MZ just a program", 0, 0},
      {"plain text that is no archive", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    TMemoryStream stream(c.bytes);
    // For the empty case this position lies past the end, and it too must come back unchanged from
    // both checks.
    stream.SetPosition(3);
    EXPECT_EQ(TAbZipArchive::CheckZipContent(stream), c.zipKind) << c.bytes.substr(0, 8);
    EXPECT_EQ(stream.Position(), 3);
    EXPECT_EQ(TAbZipArchive::CheckSelfExtractingContent(stream), c.sfxKind) << c.bytes.substr(0, 8);
    EXPECT_EQ(stream.Position(), 3);
  }
}

// Ten bytes are fewer than an end record. The content check answers 0 without an exception,
// whereas Load fails with a read error and not with the EAbZipInvalid that a longer file without a
// record gives.
TEST(ContentChecks, TenByteFile) {
  bwtest::ScratchDir dir;
  const std::string path = dir / "ten.zip";
  bwtest::WriteFile(path, "0123456789");
  TFileStream file(path, ReadMode);
  EXPECT_EQ(TAbZipArchive::CheckZipContent(file), 0);
  TAbZipArchive archive(path, ReadMode);
  try {
    archive.Load();
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
}

// ---- Loading -------------------------------------------------------------------------------

class LoadTest : public ::testing::Test {
protected:
  // Every call writes the same path, so a later call replaces the file of an archive opened
  // before. A test has to be done with the earlier archive first. Progress is not cleared between
  // calls either.
  std::unique_ptr<TAbZipArchive> Open(const std::string& bytes) {
    const std::string path = Dir / "archive.zip";
    bwtest::WriteFile(path, bytes);
    auto archive = std::make_unique<TAbZipArchive>(path, ReadMode);
    // The handler refers to the fixture, which outlives the archives that the tests hold as
    // locals. AbortAt is read at each call, so it counts even when it is set after Open.
    archive->OnArchiveProgress = [this](TObject*, uint8_t p, bool& abort) {
      Progress.push_back(p);
      abort = AbortAt == p;
    };
    return archive;
  }

  bwtest::ScratchDir Dir;
  std::vector<int> Progress;
  // Progress comes as an unsigned byte, so -1 equals no percentage and nothing is aborted.
  int AbortAt = -1;
};

TEST_F(LoadTest, ConstructionRequiresAFullPath) {
  try {
    TAbZipArchive archive("relative.zip", ReadMode);
    FAIL();
  } catch (const EAbException& e) {
    EXPECT_EQ(e.Message(), "Full Path Required");
  }
  // These are the values before Load. CurrentDisk stays at 0xFFFF until then; for a loaded
  // single-file archive it is 0.
  auto archive = Open("");
  EXPECT_EQ(archive->CurrentDisk, 0xFFFF);
  EXPECT_EQ(archive->PasswordRetries, 3);
  EXPECT_TRUE(archive->KindFlag());
  EXPECT_EQ(archive->Count(), 0);
}

TEST_F(LoadTest, EmptyFileAndEmptyArchive) {
  // A file of zero bytes is accepted as an archive without entries, and no progress is reported
  // for it.
  auto empty = Open("");
  empty->Load();
  EXPECT_EQ(empty->Count(), 0);
  EXPECT_TRUE(Progress.empty());

  // With no entries the file is just the 22-byte end record. The single 100 is the closing report,
  // since there is no entry to report on.
  auto archive = Open(BuildZip({}));
  archive->Load();
  EXPECT_EQ(archive->Count(), 0);
  EXPECT_EQ(Progress, (std::vector<int>{100}));
  EXPECT_EQ(archive->Status, 1);
}

TEST_F(LoadTest, ReadsEveryEntryWithProgress) {
  auto archive = Open(BuildZip({TEntry{.Name = "a.txt", .Data = "aaa"}, TEntry{.Name = "dir/", .ExternalAttributes = 0x10},
                                TEntry{.Name = "dir/b.txt", .Data = "bb"}}));
  archive->Load();
  ASSERT_EQ(archive->Count(), 3);
  // The percentages are cut to whole numbers: 100 / 3 = 33, 200 / 3 = 66, 300 / 3 = 100. The last
  // 100 is the closing report after the entries.
  EXPECT_EQ(Progress, (std::vector<int>{33, 66, 100, 100}));
  EXPECT_EQ(archive->Contents->Items(2)->GetStoredName(), "dir/b.txt");
  EXPECT_TRUE(archive->Contents->Items(1)->GetIsFolder());
  // The lookup ignores letter case and gives the index of the entry.
  EXPECT_EQ(archive->Contents->Find("DIR/B.TXT"), 2);
  EXPECT_FALSE(archive->IsSplitSet);
  EXPECT_EQ(archive->CurrentDisk, 0);
  EXPECT_FALSE(archive->IsExecutable);
  EXPECT_EQ(archive->DirectoryFooter->TotalEntries, 3);
}

TEST_F(LoadTest, AbortThroughProgressMakesTheArchiveUnusable) {
  // 66 is the report after the second of three entries. Both entries read so far stay in the list,
  // yet the status is 0 and extraction is refused.
  AbortAt = 66;
  auto archive = Open(BuildZip({TEntry{.Name = "a"}, TEntry{.Name = "b"}, TEntry{.Name = "c"}}));
  EXPECT_THROW(archive->Load(), EAbUserAbort);
  EXPECT_EQ(archive->Status, 0);
  EXPECT_EQ(archive->Count(), 2);
  EXPECT_THROW(archive->ExtractMatching("*.*"), EAbNoArchive);
}

TEST_F(LoadTest, ZeroTotalInTheEndRecordDoesNotFault) {
  std::string zip = BuildZip({TEntry{.Name = "a"}, TEntry{.Name = "b"}});
  // The total stands 10 bytes into the record, after the signature and three 16-bit fields. A
  // percentage reckoned against it would divide by zero, and both entries must still be read from
  // the directory.
  zip[zip.size() - 22 + 10] = 0;  // total entries
  zip[zip.size() - 22 + 11] = 0;
  auto archive = Open(zip);
  archive->Load();
  EXPECT_EQ(archive->Count(), 2);
  EXPECT_EQ(Progress.back(), 100);
}

TEST_F(LoadTest, SelfExtractingStub) {
  // The two letters and 1022 filler bytes make 1024, the stub size expected below. BuildZip counts
  // the stub in the offsets by default.
  const std::string stub = "MZ" + std::string(1022, '\x90');
  auto archive = Open(BuildZip({TEntry{.Name = "a", .Data = "1"}, TEntry{.Name = "b", .Data = "2"}},
                               TArchiveOptions{.Prefix = stub}));
  archive->Load();
  EXPECT_TRUE(archive->IsExecutable);
  EXPECT_EQ(archive->StubSize, 1024u);
  EXPECT_EQ(archive->Count(), 2);
}

TEST_F(LoadTest, BrokenDirectories) {
  // The two blocks have the fixed sizes of a ZIP64 end record (4 + 52 = 56 bytes) and of its
  // locator (4 + 16 = 20 bytes).
  std::string zip64;
  ziptest::Put32(zip64, 0x06064B50);
  zip64 += std::string(52, '\0');
  ziptest::Put32(zip64, 0x07064B50);
  zip64 += std::string(16, '\0');
  const std::vector<TEntry> entries = {TEntry{.Name = "a", .Data = std::string(100, '\0')},
                                       TEntry{.Name = "b", .Data = "2"}};
  // No end record, and nothing else to go by.
  EXPECT_THROW(Open(std::string(3000, 'z'))->Load(), EAbZipInvalid);
  // ZIP64 records of zeros send the reader to a directory at offset 0, where
  // the first entry's local header stands: the entries are read from their
  // local headers, and the damage reported after them.
  auto archive = Open(BuildZip(entries, TArchiveOptions{.BetweenDirectoryAndEnd = zip64}));
  archive->Load();
  EXPECT_EQ(archive->Count(), 2);
  EXPECT_EQ(archive->ArchiveFault, "Central directory is damaged - 2 of its entries were recovered");
  // With data in front, the entries do not begin at the start: no walk.
  EXPECT_THROW(Open(BuildZip(entries, TArchiveOptions{.Prefix = "junk", .BetweenDirectoryAndEnd = zip64}))->Load(),
               EAbZipInvalid);
}

TEST_F(LoadTest, DataInFrontThatTheOffsetsDoNotCount) {
  const std::vector<TEntry> entries = {TEntry{.Name = "a", .Data = std::string(100, '\0')},
                                       TEntry{.Name = "b", .Data = "2"}};
  // The prefix is the distance between where the directory stands and where the record says it is,
  // and it is added to the offset of each entry. In the last case the directory stands at 131 + 32
  // = 163 and is recorded at 31, so the prefix is 132 and b moves from 131 to 263. An adjusted
  // stub gives no distance, hence prefix 0.
  struct Case { const char* what; std::string bytes; int64_t prefix; uint32_t offsetOfB; };
  const Case cases[] = {
      {"4 bytes, unadjusted", BuildZip(entries, TArchiveOptions{.Prefix = "junk", .AdjustOffsets = false}), 4,
       4 + 31 + 100},
      {"a stub of 1024 bytes, unadjusted",
       BuildZip(entries, TArchiveOptions{.Prefix = "MZ" + std::string(1022, '\0'), .AdjustOffsets = false}), 1024,
       1024 + 31 + 100},
      {"a stub of 1024 bytes, adjusted",
       BuildZip(entries, TArchiveOptions{.Prefix = "MZ" + std::string(1022, '\0')}), 0, 1024 + 31 + 100},
      // A directory offset that points into the data reads the same way: the
      // directory is taken from where it stands, in front of the end record.
      {"directory offset in the data", BuildZip(entries, TArchiveOptions{.DirectoryOffsetOverride = 31}),
       31 + 100 + 30 + 1 + 1 - 31, 31 + 100 + (31 + 100 + 30 + 1 + 1 - 31)},
  };
  for (const Case& c : cases) {
    auto archive = Open(c.bytes);
    archive->Load();
    EXPECT_EQ(archive->PrefixLength, c.prefix) << c.what;
    ASSERT_EQ(archive->Count(), 2) << c.what;
    EXPECT_EQ(archive->Contents->Items(1)->GetStoredName(), "b") << c.what;
    EXPECT_EQ(static_cast<TAbZipItem*>(archive->Contents->Items(1))->RelativeOffset(), c.offsetOfB) << c.what;
  }
}

TEST_F(LoadTest, EntriesTheDirectoryLacksAreNeverPassedOverInSilence) {
  const std::vector<TEntry> entries = {TEntry{.Name = "a", .Data = "1"}, TEntry{.Name = "b", .Data = "2"}};
  const std::string normal = BuildZip(entries);
  // Each entry takes 32 bytes locally and 47 in the directory, so the end record is at 64 + 94 =
  // 158.
  const int64_t endRecord = static_cast<int64_t>(normal.size()) - 22;
  // An offset at or past the end record (past the end of the file, even) is
  // wrong in the record alone: the directory right before it is read, and
  // the entries keep their own offsets.
  for (int64_t offset : {endRecord, endRecord + 1000, endRecord + (2 << 20)}) {
    auto archive = Open(BuildZip(entries, TArchiveOptions{.DirectoryOffsetOverride = offset}));
    archive->Load();
    ASSERT_EQ(archive->Count(), 2) << offset;
    // Entry b keeps its recorded offset of 32. No prefix may be derived from a directory offset
    // that cannot be right, or the entries would be shifted with it.
    EXPECT_EQ(static_cast<TAbZipItem*>(archive->Contents->Items(1))->RelativeOffset(), 32) << offset;
    EXPECT_EQ(archive->ArchiveFault, "") << offset;
  }
  // A directory that is found nowhere: nothing to extract, and the archive
  // fails saying so.
  {
    // The four bytes of junk part the directory from the end record, so it is found neither at the
    // recorded offset (167, past the record at 162) nor right in front of the record.
    auto archive =
        Open(BuildZip(entries, TArchiveOptions{.BetweenDirectoryAndEnd = "junk", .DirectoryOffsetOverride = endRecord + 9}));
    try {
      archive->Load();
      FAIL() << "loaded";
    } catch (const EAbMissingEntries& e) {
      EXPECT_EQ(e.Message(), "The central directory holds 0 of the 2 entries that the archive counts");
    }
  }
  // A directory cut short: what it holds is extracted, and the shortfall is
  // kept for the report.
  {
    std::string counted = normal;
    // Only the low byte of the total is raised to 3; the count for this disk stays at 2. Two
    // entries were found, so Load succeeds and keeps the shortfall in ArchiveFault instead of
    // throwing.
    counted[counted.size() - 22 + 10] = 3;
    auto archive = Open(counted);
    archive->Load();
    EXPECT_EQ(archive->Count(), 2);
    EXPECT_EQ(archive->ArchiveFault, "The central directory holds 2 of the 3 entries that the archive counts");
  }
}

TEST_F(LoadTest, HooksAreRequired) {
  auto archive = Open(BuildZip({TEntry{.Name = "a", .Data = "1"}}));
  archive->Load();
  // Loading works without hooks, but extracting and testing are left to them. The exception comes
  // before the null stream in the next call matters.
  EXPECT_THROW(archive->ExtractItemToFile(0, Dir / "a"), EAbZipNoExtraction);
  EXPECT_THROW(archive->ExtractItemToStream(0, nullptr), EAbZipNoExtraction);
  EXPECT_THROW(archive->TestItem(0), EAbZipNoExtraction);
  TAbZipItem* seen = nullptr;
  // The hook gets the archive and the very item object from its list, not a copy, which is why the
  // pointers can be compared.
  archive->TestItemHook = [&](TAbZipArchive* sender, TAbZipItem* item) {
    EXPECT_EQ(sender, archive.get());
    seen = item;
  };
  archive->TestItem(0);
  EXPECT_EQ(seen, archive->Contents->Items(0));
}

TEST_F(LoadTest, ExtractionLoopHandsEachTargetToTheFileHook) {
  auto archive = Open(BuildZip({TEntry{.Name = "docs/", .ExternalAttributes = 0x10}, TEntry{.Name = "docs/a.txt", .Data = "A"},
                                TEntry{.Name = "../evil.txt", .Data = "E"}}));
  archive->Load();
  bwtest::ScratchDir out;
  archive->SetBaseDirectory(out.Path().string());
  archive->ExtractOptions = {eoCreateDirs, eoRestorePath};
  std::vector<std::string> targets;
  // CurrentItem must be set before the hook runs, so that code called from it can tell which entry
  // is being worked on.
  archive->ExtractFileHook = [&](TAbZipArchive* sender, TAbZipItem* item, const std::string& target) {
    EXPECT_EQ(sender, archive.get());
    EXPECT_EQ(archive->CurrentItem, item);
    targets.push_back(target);
  };
  archive->ExtractMatching("*.*");
  // The folder entry is handed over as well, with its trailing slash. The entry that climbs out of
  // the base folder is passed over without an exception and without a call of the hook.
  EXPECT_EQ(targets, (std::vector<std::string>{out / "docs/", out / "docs/a.txt"}));
}

}  // namespace

namespace {

// Damaged copies of a small archive (bytes changed, or cut short) either load
// or fail with one of the system's exceptions, and what loads never yields a
// target outside the base folder.
TEST(DamagedArchives, FailCleanly) {
  // The extra field is given with its length of 5, as the zero byte inside would otherwise end the
  // string. The sample has a folder, a nested file, an extra field and a comment, so changes can
  // hit each kind of record.
  const std::string good =
      BuildZip({TEntry{.Name = "docs/", .ExternalAttributes = 0x10}, TEntry{.Name = "docs/a.txt", .Data = "alpha"},
                TEntry{.Name = "b.bin", .Data = std::string(300, 'b'), .Extra = std::string("\x55\x54\x01\x00\x07", 5)}},
               TArchiveOptions{.Comment = "a short comment"});
  bwtest::ScratchDir out;
  // The fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::mt19937 gen(7);
  int loaded = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string bytes = good;
    if (round % 5 == 0) {
      // The remainder is below the full size, so the copy is really shorter, and it may be empty.
      // This happens in 800 of the 4000 rounds.
      bytes.resize(gen() % bytes.size());
    } else {
      // One to four bytes are overwritten. A new value can equal the old one, so a round may leave
      // the archive as it was.
      for (int flips = 1 + static_cast<int>(gen() % 4); flips > 0; --flips)
        bytes[gen() % bytes.size()] = static_cast<char>(gen() & 0xFF);
    }
    // The stream is declared before the archive that works on it, so it is destroyed after it.
    TMemoryStream stream(bytes);
    TAbZipArchive archive(&stream, out / "damaged.zip");
    try {
      archive.Load();
    } catch (const EBaseException&) {
      continue;
    }
    ++loaded;
    archive.SetBaseDirectory(out.Path().string());
    archive.ExtractOptions = {eoCreateDirs, eoRestorePath};
    archive.ExtractFileHook = [&](TAbZipArchive*, TAbZipItem*, const std::string& target) {
      const std::string separator(1, Host::PathSeparator);
      // Searching backwards from position 0 can match only at the front, so a result of 0 means
      // that the target begins with the base folder.
      EXPECT_EQ(target.rfind(Host::JoinPath(out.Path().string(), ""), 0), 0u) << target;
      EXPECT_EQ(target.find(separator + ".." + separator), std::string::npos) << target;
    };
    // Extraction may fail on damaged entries. What matters is that the targets passed to the hook
    // until then were inside the base folder.
    try {
      archive.ExtractMatching("*.*");
    } catch (const EBaseException&) {
    }
  }
  // Without this count the test would also pass if nearly every load failed and the checks in the
  // hook hardly ran.
  EXPECT_GT(loaded, 100) << "most single-byte changes leave a loadable archive";
}

}  // namespace

namespace {

TEST(PartRequests, EventsAnswerDiskAndImageRequests) {
  bwtest::ScratchDir dir;
  bwtest::WriteFile(dir / "set.z03", "x");
  bwtest::WriteFile(dir / "set.zip", BuildZip({}));
  // The archive is not loaded in this test; the requests are called directly and need only its
  // path and its handlers.
  TAbZipArchive archive(dir / "set.zip", ReadMode);
  std::vector<std::string> calls;
  archive.OnRequestLastDisk = [&](TObject* sender, bool& abort) {
    EXPECT_EQ(sender, &archive);
    calls.push_back("last");
    abort = true;
  };
  archive.OnRequestNthDisk = [&](TObject*, uint8_t disk, bool& abort) {
    calls.push_back("disk " + std::to_string(disk));
    abort = false;
  };
  bool abort = false;
  archive.RequestLastDisk(abort);
  EXPECT_TRUE(abort);
  // The flag is still true from the first request, so a false afterwards proves that the handler's
  // answer was carried back.
  archive.RequestNthDisk(7, abort);
  EXPECT_FALSE(abort);
  EXPECT_EQ(calls, (std::vector<std::string>{"last", "disk 7"}));

  // An image set names its parts by number and ends with the archive itself.
  archive.IsImageSet = true;
  // The name goes in as the previous part and comes back as the one to open. Number 2 gives
  // ".z03", so the parts are counted from zero here. For number 3 there is no "set.z04" in the
  // folder, and the archive's own name is returned.
  std::string name = dir / "set.z02";
  archive.RequestImageFile(2, name, abort);
  EXPECT_EQ(name, dir / "set.z03");
  archive.RequestImageFile(3, name, abort);
  // Found whatever the letter case of its extension; Windows takes ".ZIP" as it is.
  EXPECT_TRUE(Host::SamePath(name, dir / "set.zip")) << name;
  EXPECT_FALSE(abort);

  // A split request from the archive's stream on removable media asks for the disk.
  archive.SplitStream()->LocalMedia = false;
  archive.RequestSplitPart(archive.SplitStream(), 4, name, abort);
  // The part number reaches the disk handler unchanged, with no step from zero-based to one-based
  // as for the image names.
  EXPECT_EQ(calls.back(), "disk 4");
}

}  // namespace
