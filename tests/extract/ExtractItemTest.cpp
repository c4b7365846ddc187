// The item hooks on small archives built for each case: version, CRC-32,
// size and overlap checks, the way to a file, and the item test.
#include "engine/extract/ExtractItem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engine/util/Exceptions.h"
#include "engine/zip/ZipArchive.h"
#include "tests/extract/ExtractTestArchive.h"
#include "platform/Host.h"
#include "tests/support/TestPaths.h"

using namespace extracttest;

TEST(UnpackItemToStream, VersionCheck) {
  ScratchDir dir;
  TestArchive t(dir, R"({"entries":[
      {"name":"v20_host3.txt","text":"ok","version_needed":788},
      {"name":"v22.txt","text":"no","version_needed":22}]})");
  EXPECT_EQ(t.Extract(0), "ok");
  EXPECT_EQ(RaisedMessage<EAbZipVersion>([&] { t.Extract(1); }), "Cannot extract file - newer version required");
}

TEST(UnpackItemToStream, CrcMismatchRaisesOrGoesToTheFailureHook) {
  ScratchDir dir;
  TestArchive t(dir, R"({"entries":[{"name":"bad.txt","text":"damaged but kept","crc":305419896}]})");
  EXPECT_EQ(RaisedMessage<EAbZipBadCRC>([&] { t.Extract(0); }), "Failed CRC Check");

  int calls = 0;
  t.Archive->OnProcessItemFailure = [&](TObject* sender, TAbArchiveItem* item, TAbProcessType type,
                                        TAbErrorClass errorClass, int32_t code) {
    ++calls;
    EXPECT_EQ(sender, t.Archive.get());
    EXPECT_EQ(item, t.Item(0));
    EXPECT_EQ(type, ptExtract);
    EXPECT_EQ(errorClass, ecKestrova);
    EXPECT_EQ(code, 23);
  };
  EXPECT_EQ(t.Extract(0), "damaged but kept");
  EXPECT_EQ(calls, 1);
}

TEST(UnpackItemToStream, NoDestinationIsAnInvalidStream) {
  ScratchDir dir;
  TestArchive t(dir, R"({"entries":[{"name":"a","text":"a"}]})");
  EXPECT_THROW(UnpackItemToStream(t.Archive.get(), t.Item(0), nullptr), EAbBadStream);
}

TEST(UnpackItemToFile, WritesContentDateAndMode) {
  ScratchDir dir;
  // 2024-06-30 12:34:56 local time; mode 0640.
  TestArchive t(dir, R"({"entries":[
      {"name":"f.txt","text":"file content","dos_date":22750,"dos_time":25708,"external_attr":2174746624},
      {"name":"d/","external_attr":1097662480},
      {"name":"bad.txt","text":"bad crc","crc":1}]})");
  PrivateTempFolder privateTemp;
  const auto before = TempFilesNow();
  const std::string target = dir / "f.txt";
  UnpackItemToFile(t.Archive.get(), t.Item(0), target);
  EXPECT_EQ(bwtest::ReadFile(target), "file content");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  if (Host::WindowsStylePaths)
    EXPECT_NE(st.st_mode & 0200, 0u) << "a Unix mode gives no attribute on Windows: not read-only";
  else
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  const std::tm local = bwtest::LocalTime(st.st_mtime);
  EXPECT_EQ(local.tm_year + 1900, 2024);
  EXPECT_EQ(local.tm_mon + 1, 6);
  EXPECT_EQ(local.tm_mday, 30);
  EXPECT_EQ(local.tm_hour, 12);
  EXPECT_EQ(local.tm_min, 35);  // 25708 = 12:35:24 (seconds kept in steps of two)

  // A folder entry writes no data; its attributes apply but keep the owner's access.
  const std::string folder = dir / "d";
  fs::create_directory(folder);
  UnpackItemToFile(t.Archive.get(), t.Item(1), folder + "/");
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0700, 0700u);

  // A CRC failure raises before the target is touched.
  const std::string badTarget = dir / "bad.txt";
  EXPECT_THROW(UnpackItemToFile(t.Archive.get(), t.Item(2), badTarget), EAbZipBadCRC);
  EXPECT_FALSE(fs::exists(badTarget));
  EXPECT_EQ(TempFilesNow(), before);
}

TEST(UnpackItemToFile, EntriesThatFailTheirChecksNeverReplaceAFile) {
  struct Case {
    const char* what;
    std::string entry;  // the description of the one entry
    std::string message;
  };
  const std::string sizeMessage = "Entry size differs from its declared size";
  const Case cases[] = {
      {"damaged stored data, even with a failure handler bound",
       R"({"name":"t","text":"damaged","crc":12345})", "Failed CRC Check"},
      {"deflated megabyte declared as 10 bytes", R"({"name":"t","repeat":["a",1000000],"method":8,"size":10})",
       sizeMessage},
      {"shrunk data that decodes past its declared 100 bytes",
       R"({"name":"t","text":"x","method":1,"size":100,"packed_hex":")" + ShrunkLiterals(std::string(300, 'q')) +
           R"("})",
       sizeMessage},
      {"stored entry that declares more than it holds, with a CRC-32 of what it holds",
       R"({"name":"t","text":"small","size":4294967294})", sizeMessage},
      {"deflated data that runs past its declared compressed size",
       R"({"name":"t","random":5000,"method":8,"packed_size":100})", "Entry data runs past its compressed size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TestArchive t(dir, R"({"entries":[)" + c.entry + "]}");
    t.Archive->OnProcessItemFailure = [](TObject*, TAbArchiveItem*, TAbProcessType, TAbErrorClass, int32_t) {
      ADD_FAILURE() << "a failure to a file is raised, not handed to the hook";
    };
    const std::string target = dir / "t";
    bwtest::WriteFile(target, "old");
    PrivateTempFolder privateTemp;
    const auto before = TempFilesNow();
    EXPECT_EQ(RaisedMessage<EAbException>([&] { UnpackItemToFile(t.Archive.get(), t.Item(0), target); }),
              c.message);
    EXPECT_EQ(bwtest::ReadFile(target), "old");
    EXPECT_EQ(TempFilesNow(), before);
    EXPECT_LE(fs::file_size(dir / "test.zip"), 10000u) << "the bombs are small";
  }
}

TEST(UnpackItemToStream, OverlappingEntriesAreRefused) {
  ScratchDir dir;
  // Three directory entries naming one local header, then an entry whose
  // data would reach into the next one, and one whose header lies in the
  // central directory.
  TestArchive t(dir, R"({"entries":[
      {"name":"same","text":"shared bytes","central_copies":3},
      {"name":"long","text":"0123456789","packed_size":60},
      {"name":"next","text":"fine"},
      {"name":"late","text":"x","offset":1000000}]})");
  for (int i : {0, 1, 2, 3, 5})
    EXPECT_EQ(RaisedMessage<EAbException>([&] { t.Extract(i); }), "Entry data overlaps another entry") << i;
  EXPECT_EQ(t.Extract(4), "fine");
}

TEST(UnpackItemToStream, EntriesNamingAPartTheArchiveLacksAreRefused) {
  ScratchDir dir;
  // One deflated megabyte in an archive of one part, named again by
  // directory records that each claim another part: every part number
  // would read the same bytes.
  TestArchive t(dir, R"({"entries":[
      {"name":"bomb","repeat":["a",1048576],"method":8,"central_disks":[0,1,2,15,65534]},
      {"name":"next","text":"fine"}]})");
  ASSERT_EQ(t.Archive->Count(), 6);
  EXPECT_EQ(t.Extract(0), std::string(1048576, 'a'));
  for (int i = 1; i <= 4; ++i)
    EXPECT_EQ(RaisedMessage<EAbException>([&] { t.Extract(i); }), "Entry names a part that the archive does not have")
        << i;
  EXPECT_EQ(t.Extract(5), "fine");
}

TEST(UnpackItemToStream, EntriesOfASplitSetMayNotOverlapAcrossParts) {
  ScratchDir dir;
  const std::string big(100000, 'x');
  bwtest::WriteFile(dir / "a.bin", big);
  bwtest::WriteFile(dir / "b.txt", "second");
  bwtest::WriteFile(dir / "c.txt", "third");
  ASSERT_EQ(bwtest::RunCommand("cd " + bwtest::ShellQuote(dir.Path().string()) +
                               " && zip -q -0 -s 64k set.zip a.bin b.txt c.txt")
                .ExitCode,
            0)
      << "Info-ZIP zip is needed to make split sets";
  // The directory, in the last part: a.bin runs from the first part into
  // the second, where b.txt begins right after it. Grown by one byte, its
  // data would take b.txt's header; c.txt is made to name a part past the
  // last.
  std::string last = bwtest::ReadFile(dir / "set.zip");
  const auto record = [&last](const std::string& name) {
    for (size_t at = last.find("PK\x01\x02"); at != std::string::npos; at = last.find("PK\x01\x02", at + 1))
      if (last.compare(at + 46, name.size(), name) == 0) return at;
    ADD_FAILURE() << "no directory record for " << name;
    return size_t{0};
  };
  const auto put = [&last](size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) last[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
  };
  const size_t a = record("a.bin");
  put(a + 20, static_cast<uint32_t>(big.size() + 1), 4);
  put(a + 24, static_cast<uint32_t>(big.size() + 1), 4);
  put(record("c.txt") + 34, 9, 2);
  bwtest::WriteFile(dir / "set.zip", last);

  TAbZipArchive archive(dir / "set.zip", fmOpenRead | fmShareDenyNone);
  archive.Load();
  ASSERT_TRUE(archive.IsSplitSet);
  ASSERT_EQ(archive.Count(), 3);
  const auto item = [&archive](int i) { return static_cast<TAbZipItem*>(archive.Contents->Items(i)); };
  ASSERT_EQ(item(0)->DiskNumberStart(), 0);
  ASSERT_EQ(item(1)->DiskNumberStart(), 1);
  const auto extract = [&](int i) {
    TMemoryStream out;
    UnpackItemToStream(&archive, item(i), &out);
    return out.AsString();
  };
  EXPECT_EQ(RaisedMessage<EAbException>([&] { extract(0); }), "Entry data overlaps another entry");
  EXPECT_EQ(extract(1), "second");
  EXPECT_EQ(RaisedMessage<EAbException>([&] { extract(2); }), "Entry names a part that the archive does not have");
}

TEST(UnpackItemToFile, AReadOnlyTargetKeepsItsContent) {
  ScratchDir dir;
  TestArchive t(dir, R"({"entries":[{"name":"f.txt","text":"new content"}]})");
  const std::string target = dir / "f.txt";
  bwtest::WriteFile(target, "old content");
  ::chmod(target.c_str(), 0444);
  PrivateTempFolder privateTemp;
  const auto before = TempFilesNow();
  const std::string message =
      RaisedMessage<EAbException>([&] { UnpackItemToFile(t.Archive.get(), t.Item(0), target); });
  // Said of the target, which the report names, not of the hidden file it
  // was decoded into.
  EXPECT_EQ(message, "Target file is read-only - not replaced");
  EXPECT_EQ(bwtest::ReadFile(target), "old content");
  EXPECT_EQ(TempFilesNow(), before);
}

TEST(VerifyItem, ComparesTheLocalHeaderThenDecodes) {
  ScratchDir dir;
  TestArchive t(dir, R"({"entries":[
      {"name":"good.txt","random":100000},
      {"name":"descriptor.txt","text":"sizes after the data","descriptor":true},
      {"name":"crc.txt","text":"x","crc":7}]})");
  VerifyItem(t.Archive.get(), t.Item(0));  // larger than the ring: only the last bytes are kept
  EXPECT_EQ(RaisedMessage<EAbZipInvalidLFH>([&] { VerifyItem(t.Archive.get(), t.Item(1)); }),
            "Invalid Local File Header entry");
  EXPECT_THROW(VerifyItem(t.Archive.get(), t.Item(2)), EAbZipBadCRC);
}

namespace {

std::vector<std::string> HiddenEntryFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().filename().string().rfind(".bwentry-", 0) == 0) names.push_back(e.path().string());
  return names;
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.string().c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

TEST(UnpackItemToFile, ThroughTheFolderThatTheArchiveHoldsOpen) {
  ScratchDir dir;
  // MS-DOS attributes: an archive bit only, then read-only; a Unix mode; a
  // damaged entry over an existing file; a read-only target.
  TestArchive t(dir, R"({"entries":[
      {"name":"dos.txt","text":"dos","version_made_by":20,"external_attr":32,"dos_date":22750,"dos_time":25708},
      {"name":"sub/ro.txt","text":"ro","version_made_by":20,"external_attr":33},
      {"name":"sub/unix.txt","text":"unix","external_attr":2174746624},
      {"name":"sub/bad.txt","text":"damaged","crc":1},
      {"name":"sub/locked.txt","text":"new"}]})");
  const fs::path base = dir / "out";
  fs::create_directories(base / "sub");
  bwtest::WriteFile(base / "sub" / "bad.txt", "old");
  bwtest::WriteFile(base / "sub" / "locked.txt", "old");
  ::chmod((base / "sub" / "locked.txt").string().c_str(), 0444);
  t.Archive->SetBaseDirectory(base.string());
  t.Archive->ExtractOptions = {eoCreateDirs, eoRestorePath};
  std::vector<std::string> failures;
  t.Archive->OnProcessItemFailure = [&](TObject*, TAbArchiveItem* item, TAbProcessType, TAbErrorClass, int32_t) {
    failures.push_back(item->GetStoredName() + ": " + t.Archive->ItemFailureMessage.substr(0, 18));
  };
  PrivateTempFolder privateTemp;
  for (int i = 0; i < 5; ++i) t.Archive->ExtractOne(i, "");

  const mode_t umask = ::umask(0);
  ::umask(umask);
  EXPECT_EQ(bwtest::ReadFile(base / "dos.txt"), "dos");
  EXPECT_EQ(ModeOf(base / "dos.txt"), 0666 & ~umask) << "made like any new file";
  EXPECT_EQ(ModeOf(base / "sub" / "ro.txt"), 0444 & ~umask);
  EXPECT_EQ(ModeOf(base / "sub" / "unix.txt"), Host::WindowsStylePaths ? 0666 & ~umask : 0640u)
      << "a Unix mode applies on POSIX only";
  struct stat st {};
  ASSERT_EQ(::stat((base / "dos.txt").string().c_str(), &st), 0);
  const std::tm local = bwtest::LocalTime(st.st_mtime);
  EXPECT_EQ(local.tm_year + 1900, 2024);
  EXPECT_EQ(local.tm_min, 35);
  EXPECT_EQ(bwtest::ReadFile(base / "sub" / "bad.txt"), "old");
  EXPECT_EQ(bwtest::ReadFile(base / "sub" / "locked.txt"), "old");
  EXPECT_EQ(failures, (std::vector<std::string>{"sub/bad.txt: Failed CRC Check", "sub/locked.txt: Target file is rea"}));
  EXPECT_EQ(HiddenEntryFiles(base), std::vector<std::string>{});
  EXPECT_EQ(TempFilesNow(), std::vector<std::string>{});
}

TEST(UnpackItemToFile, ATemporaryFileThatCannotBeRemovedIsNamedInTheReport) {
  // Entries are decoded into files that have no name until they are placed
  // where the file system allows it; elsewhere (as the tests can ask for)
  // into named ones. Here another process takes the named file's name for a
  // folder while the entry is decoded, and the target is a folder too: the
  // entry fails, and the name that is left is reported.
  ScratchDir dir;
  TestArchive t(dir, R"({"entries":[{"name":"sub/t.txt","repeat":["x",300000]}]})");
  const fs::path base = dir / "out";
  fs::create_directories(base / "sub" / "t.txt" / "inside");
  t.Archive->SetBaseDirectory(base.string());
  t.Archive->ExtractOptions = {eoCreateDirs, eoRestorePath};
  std::string report;
  t.Archive->OnProcessItemFailure = [&](TObject*, TAbArchiveItem*, TAbProcessType, TAbErrorClass, int32_t) {
    report = t.Archive->ItemFailureMessage;
  };
  std::string taken;
  t.Archive->OnItemPercent = [&](uint8_t, bool&) {
    if (!taken.empty()) return;
    const std::vector<std::string> hidden = HiddenEntryFiles(base);
    if (hidden.size() != 1) return;
    taken = hidden[0];
    fs::rename(taken, dir / "moved.tmp");
    fs::create_directories(fs::path(taken) / "inside");
  };
  PrivateTempFolder privateTemp;
  bwtest::SetEnvironment("BRINDLEWAY_TEST_NAMED_TEMP_FILES", "1");
  t.Archive->ExtractOne(0, "");
  bwtest::SetEnvironment("BRINDLEWAY_TEST_NAMED_TEMP_FILES", std::nullopt);
  ASSERT_FALSE(taken.empty()) << "no named temporary file was seen";
  EXPECT_EQ(report,
            "Target is a folder - not replaced - the temporary file " + taken + " could not be removed");
  // With nothing in its way the temporary file goes (or never had a name),
  // and nothing is said of it.
  report.clear();
  taken = "(not looked for)";
  t.Archive->ExtractOne(0, "");
  EXPECT_EQ(report, "Target is a folder - not replaced");
  EXPECT_EQ(HiddenEntryFiles(base).size(), 1u) << "only the folder that took the name";
}

TEST(UnpackItemToFile, ALinkPutInTheWayAfterTheCheckLeadsNowhere) {
  // Another process swaps the checked folder for a link to somewhere else
  // between the check and the write: the entry still lands in the folder
  // that was checked (now under its new name), and nothing outside.
  ScratchDir dir;
  ScratchDir outside;
  TestArchive t(dir, R"({"entries":[{"name":"sub/x.txt","text":"mine"}]})");
  const fs::path base = dir / "out";
  fs::create_directories(base / "sub");
  t.Archive->SetBaseDirectory(base.string());
  t.Archive->ExtractOptions = {eoCreateDirs, eoRestorePath};
  t.Archive->OverwriteCheck = ocAlways;
  bool swapped = false;
  t.Archive->OnConfirmOverwrite = [&](std::string&, bool& confirm) {
    std::error_code error;
    fs::rename(base / "sub", base / "moved", error);
    swapped = !error;
    if (swapped) fs::create_directory_symlink(outside.Path(), base / "sub");
    confirm = true;
  };
  t.Archive->ExtractOne(0, "");
  if (Host::WindowsStylePaths) {
    // Windows refuses to rename a folder that is held open without delete
    // sharing: the swap itself fails.
    EXPECT_FALSE(swapped);
    EXPECT_EQ(bwtest::ReadFile(base / "sub" / "x.txt"), "mine");
  } else {
    EXPECT_TRUE(swapped);
    EXPECT_EQ(bwtest::ReadFile(base / "moved" / "x.txt"), "mine");
  }
  EXPECT_TRUE(fs::is_empty(outside.Path()));
}
