// The built program on folders made by the tests: standard output byte for
// byte and the files it leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/stat.h>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/ProgramText.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipBuild.h"

namespace fs = std::filesystem;
using bwtest::BuildZip;
using bwtest::Failure;
using bwtest::FilesBelow;
using bwtest::Line;
using bwtest::RunProgram;
using bwtest::ReadFile;
using bwtest::RunCommand;
using bwtest::ScratchDir;
using bwtest::ShellQuote;

namespace {

// The compression methods whose decoders are built in; entries of other
// methods fail with a report.
constexpr const char* DecodedMethods = "0,1,2,3,4,5,6,8,9,12,14,20,93,95";

constexpr const char* TwoSmallFiles =
    R"({"entries":[{"name":"a.txt","text":"alpha"},{"name":"docs/b.txt","text":"beta"}]})";

}  // namespace

TEST(Program, BannerUsageAndExitCodes) {
  ScratchDir dir;
  fs::create_directories(dir / "work/data");
  bwtest::WriteFile(dir / "work/file", "x");
  bwtest::WriteFile(dir / "work/data/notes.txt", "no archives here");
  struct Case { const char* args; bool usage; };
  const Case cases[] = {
      {"", true}, {"missing", true}, {"file", true}, {"file -r", true}, {"'' -r", false},  // an empty folder argument is the current folder
      {"data", false}, {"data -r", false}, {"data -Rr", false}, {"data -r extra ignored", false},
  };
  for (const Case& c : cases) {
    // Standard error joins standard output: the program writes nothing else.
    const auto r = RunCommand("cd " + ShellQuote(dir / "work") + " && " + ShellQuote(BW_BINARY) + " " + c.args +
                              " 2>&1 < /dev/null");
    EXPECT_EQ(r.ExitCode, 0) << c.args;
    EXPECT_EQ(r.Output, c.usage ? bwtest::kBanner + bwtest::kUsage : bwtest::kBanner) << c.args;
  }
}

TEST(Program, ProgressLinesOfTheFirstArchive) {
  ScratchDir dir;
  BuildZip(dir / "two.zip", TwoSmallFiles);
  EXPECT_EQ(RunProgram(dir.Path().string()),
            Line(100, 0, "a.txt") + "\r\n" + Line(100, 50, "docs/b.txt") + "\r\n" + "\r\n");
  EXPECT_EQ(ReadFile(dir / "two/a.txt"), "alpha");
  EXPECT_EQ(ReadFile(dir / "two/docs/b.txt"), "beta");
}

TEST(Program, OverallPercentCarriesOverAndNamesAreCut) {
  ScratchDir dir;
  fs::create_directory(dir / "x");
  fs::create_directory(dir / "y");
  const std::string longName = std::string(75, 'n') + ".txt";  // 79 characters
  const std::string description = R"({"entries":[{"name":")" + longName + R"(","random":3000}]})";
  BuildZip(dir / "x/one.zip", description);
  BuildZip(dir / "y/one.zip", description);
  const std::string shown = longName.substr(0, 60);
  // 3000 bytes in blocks of 1024: 34, 68, 100.
  const std::string firstArchive =
      Line(34, 0, shown) + Line(68, 0, shown) + Line(100, 0, shown) + "\r\n" + "\r\n";
  const std::string secondArchive =
      Line(34, 100, shown) + Line(68, 100, shown) + Line(100, 100, shown) + "\r\n" + "\r\n";
  EXPECT_EQ(RunProgram(dir.Path().string(), "-r"), firstArchive + secondArchive);
}

TEST(Program, NamesAreCutBetweenCharacters) {
  ScratchDir dir;
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  // 59 ASCII bytes and "é": the 60-byte cut would split "é", which is left out whole.
  const std::string split = std::string(59, 'a') + "\xC3\xA9\xC3\xA9.txt";
  BuildZip(dir / "a/u.zip", R"({"entries":[{"name":")" + split + R"(","text":"x","utf8":true}]})");
  EXPECT_EQ(RunProgram(dir / "a"), Line(100, 0, std::string(59, 'a')) + "\r\n\r\n");
  // 58 ASCII bytes and "é" fill the 60 bytes exactly.
  const std::string whole = std::string(58, 'a') + "\xC3\xA9\xC3\xA9.txt";
  BuildZip(dir / "b/u.zip", R"({"entries":[{"name":")" + whole + R"(","text":"x","utf8":true}]})");
  EXPECT_EQ(RunProgram(dir / "b"), Line(100, 0, std::string(58, 'a') + "\xC3\xA9") + "\r\n\r\n");
}

TEST(Program, TargetFolderNames) {
  ScratchDir dir;
  BuildZip(dir / "report.2008.zip", R"({"entries":[{"name":"r.txt","text":"report"}]})");
  // A name with nothing before its first dot is taken without its leading
  // dots: no archive unpacks into the folder it lies in.
  BuildZip(dir / ".zip", R"({"entries":[{"name":"in_place.txt","text":"here"}]})");
  BuildZip(dir / ".hidden.zip", R"({"entries":[{"name":"h.txt","text":"hidden"}]})");
  const std::string longBase = std::string(70, 'L');
  BuildZip(dir / (longBase + ".zip"), R"({"entries":[{"name":"l.txt","text":"long"}]})");
  BuildZip(dir / "a.zip", R"({"entries":[{"name":"same.txt","text":"from a"},{"name":"only_a.txt","text":"1"}]})");
  BuildZip(dir / "a.old.zip",
           R"({"entries":[{"name":"same.txt","text":"from a.old"},{"name":"only_old.txt","text":"2"}]})");
  // Archives are unpacked in the order the folder lists them: the later of
  // a.zip and a.old.zip writes same.txt last.
  std::string later;
  for (const auto& e : fs::directory_iterator(dir.Path()))
    if (e.path().filename() == "a.zip" || e.path().filename() == "a.old.zip") later = e.path().filename().string();
  RunProgram(dir.Path().string());
  EXPECT_EQ(ReadFile(dir / "report/r.txt"), "report");
  EXPECT_EQ(ReadFile(dir / "zip/in_place.txt"), "here");
  EXPECT_EQ(ReadFile(dir / "hidden/h.txt"), "hidden");
  EXPECT_FALSE(fs::exists(dir / "in_place.txt"));
  EXPECT_EQ(ReadFile(dir / (longBase.substr(0, 64) + "/l.txt")), "long");
  EXPECT_EQ(ReadFile(dir / "a/only_a.txt"), "1");
  EXPECT_EQ(ReadFile(dir / "a/only_old.txt"), "2");
  EXPECT_EQ(ReadFile(dir / "a/same.txt"), later == "a.zip" ? "from a" : "from a.old") << later;
}

TEST(Program, OverwritesWithoutAskingAndSetsDatesAndModes) {
  ScratchDir dir;
  // 2024-06-30 12:35:24 local time; a file with mode 0640 and a read-only
  // folder, which stays writable for its owner.
  // Folders get their dates after their contents are written (2001-02-03
  // 12:00:00 and 2002-03-04 06:30:00), also one that a later entry makes a
  // folder in.
  BuildZip(dir / "m.zip", R"({"entries":[
      {"name":"ro_dir/","external_attr":1097662480,"dos_date":10819,"dos_time":24576},
      {"name":"ro_dir/f.txt","text":"archived","dos_date":22750,"dos_time":25708,"external_attr":2174746624},
      {"name":"ro_dir/sub/","external_attr":16,"version_made_by":20,"dos_date":11364,"dos_time":13248},
      {"name":"ro_dir/sub/deeper/g.txt","text":"g"},
      {"name":"dos_ro.txt","text":"ro","version_made_by":20,"external_attr":33}]})");
  fs::create_directories(dir / "m/ro_dir");
  bwtest::WriteFile(dir / "m/ro_dir/f.txt", "changed by the user");
  RunProgram(dir.Path().string());
  EXPECT_EQ(ReadFile(dir / "m/ro_dir/f.txt"), "archived");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "m/ro_dir/f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  auto dateOf = [](const struct stat& st) {
    struct tm local {};
    localtime_r(&st.st_mtime, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(when);
  };
  EXPECT_EQ(dateOf(st), "2024-06-30 12:35:24");
  ASSERT_EQ(::stat((dir / "m/ro_dir").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0700, 0700u);
  EXPECT_EQ(dateOf(st), "2001-02-03 12:00:00");
  ASSERT_EQ(::stat((dir / "m/ro_dir/sub").c_str(), &st), 0);
  EXPECT_EQ(dateOf(st), "2002-03-04 06:30:00");
  ASSERT_EQ(::stat((dir / "m/dos_ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST(Program, UtcTimesOfLaterToolsWinOverTheMsDosDate) {
  // Every entry's MS-DOS field says 2020-01-01 12:00:00 local time; the
  // extended timestamp (0x5455) and the NTFS field (0x000A) give UTC times,
  // the NTFS one first. A field that gives no time, or one out of range,
  // leaves the MS-DOS date.
  ScratchDir dir;
  const std::string dos = R"("dos_date":20513,"dos_time":24576)";
  const std::string unixField = "5554050001d2029649";                       // 1234567890
  const std::string ntfsField = "0a002000000000000100180039b0a621c989d601"  // 1600000000 s + 12345 ticks
                                "39b0a621c989d60139b0a621c989d601";
  BuildZip(dir / "t.zip", R"({"entries":[
      {"name":"unix.txt","text":"u",)" + dos + R"(,"extra_hex":")" + unixField + R"("},
      {"name":"ntfs.txt","text":"n",)" + dos + R"(,"extra_hex":")" + ntfsField + R"("},
      {"name":"both.txt","text":"b",)" + dos + R"(,"extra_hex":")" + unixField + ntfsField + R"("},
      {"name":"ntfs_1601.txt","text":"o",)" + dos + R"(,"extra_hex":"0a0020000000000001001800050000000000000005000000000000000500000000000000"},
      {"name":"no_mtime.txt","text":"f",)" + dos + R"(,"extra_hex":"5554050000d2029649"},
      {"name":"before_1970.txt","text":"f",)" + dos + R"(,"extra_hex":"5554050001fbffffff"},
      {"name":"folder/",)" + dos + R"(,"extra_hex":"555405000100ca9a3b"},
      {"name":"folder/inside.txt","text":"i"}]})");
  RunProgram(dir.Path().string());
  struct tm local {};
  local.tm_year = 120;
  local.tm_mon = 0;
  local.tm_mday = 1;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  const time_t dosTime = mktime(&local);
  struct Case { const char* name; time_t seconds; long nanoseconds; };
  const Case cases[] = {{"unix.txt", 1234567890, 0},    {"ntfs.txt", 1600000000, 1234500},
                        {"both.txt", 1600000000, 1234500}, {"ntfs_1601.txt", dosTime, 0},
                        {"no_mtime.txt", dosTime, 0},      {"before_1970.txt", dosTime, 0},
                        {"folder", 1000000000, 0}};
  for (const Case& c : cases) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / ("t/" + std::string(c.name))).c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mtim.tv_sec, c.seconds) << c.name;
    EXPECT_EQ(st.st_mtim.tv_nsec, c.nanoseconds) << c.name;
  }
}

TEST(Program, AReadOnlyTargetKeepsItsContent) {
  ScratchDir dir;
  BuildZip(dir / "k.zip", R"({"entries":[{"name":"keep.txt","text":"new"},{"name":"next.txt","text":"next"}]})");
  fs::create_directory(dir / "k");
  const std::string kept = dir / "k/keep.txt";
  bwtest::WriteFile(kept, "old");
  ::chmod(kept.c_str(), 0444);
  RunProgram(dir.Path().string());
  EXPECT_EQ(ReadFile(kept), "old");
  struct stat st {};
  ::stat(kept.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(ReadFile(dir / "k/next.txt"), "next");  // the failure ends only that item
}

TEST(Program, EmptyArchiveWritesNothing) {
  ScratchDir dir;
  BuildZip(dir / "empty.zip", R"({"entries":[]})");
  EXPECT_EQ(RunProgram(dir.Path().string()), "");
  EXPECT_TRUE(fs::is_directory(dir / "empty"));
  EXPECT_TRUE(fs::is_empty(dir / "empty"));
}

TEST(Program, ArchivesThatDoNotOpen) {
  ScratchDir dir;
  bwtest::WriteFile(dir / "empty_file.zip", "");
  bwtest::WriteFile(dir / "text.zip", "just some text that is long enough to be searched for an end record");
  // Shorter than an end record: nothing to search, and nothing to misread.
  bwtest::WriteFile(dir / "ten_bytes.zip", "0123456789");
  bwtest::WriteFile(dir / "pk.zip", "PK");
  // A damaged central directory (its first signature broken) in an archive
  // whose entries do not begin at its start.
  BuildZip(dir / "cut.zip", std::string(R"({"prefix_hex":"6a756e6b",)") + (TwoSmallFiles + 1));
  std::string bytes = ReadFile(dir / "cut.zip");
  const size_t central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  bytes[central + 3] = '\x03';
  bwtest::WriteFile(dir / "cut.zip", bytes);

  const std::string out = RunProgram(dir.Path().string());
  size_t expectedLength = 0;
  for (const auto& [name, message] : {std::pair<std::string, std::string>{"empty_file.zip", "Invalid Stream"},
                                      {"text.zip", "Unhandled Archive Type"},
                                      {"ten_bytes.zip", "Unhandled Archive Type"},
                                      {"pk.zip", "Unhandled Archive Type"},
                                      {"cut.zip", "Invalid file - not a PKZip file"}}) {
    const std::string lines = Failure(dir / name, message);
    EXPECT_NE(out.find(lines), std::string::npos) << name << "\n" << out;
    expectedLength += lines.size();
  }
  EXPECT_EQ(out.size(), expectedLength) << out;  // nothing but the failure lines
  // No empty target folder is left behind.
  for (const char* folder : {"empty_file", "text", "ten_bytes", "pk", "cut"}) EXPECT_FALSE(fs::exists(dir / folder)) << folder;
}

TEST(Program, DamagedEntriesAndEncryptedEntriesAreReported) {
  ScratchDir dir;
  BuildZip(dir / "d.zip", R"({"entries":[
      {"name":"locked.txt","text":"secret","password":"pw"},
      {"name":"bad_crc.txt","text":"damaged","crc":42},
      {"name":"ok.txt","text":"fine"}]})");
  fs::create_directory(dir / "d");
  bwtest::WriteFile(dir / "d/bad_crc.txt", "good older file");
  // Each report follows the line of its entry, with no pause.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RunProgram(dir.Path().string()),
            "\r\n" + Failure(dir / "d/locked.txt", "Cannot extract file - invalid password") +
                Line(100, 33, "bad_crc.txt") + "\r\n" + Failure(dir / "d/bad_crc.txt", "Failed CRC Check") +
                Line(100, 66, "ok.txt") + "\r\n\r\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(450));
  EXPECT_FALSE(fs::exists(dir / "d/locked.txt"));
  EXPECT_EQ(ReadFile(dir / "d/bad_crc.txt"), "good older file");
  EXPECT_EQ(ReadFile(dir / "d/ok.txt"), "fine");
}

// An archive cut short, and one whose directory is damaged behind a whole end
// record: the entries are read from their local headers, and the archive is
// reported after them.
TEST(Program, ArchivesWithoutAReadableDirectoryGiveTheirEntriesAndSaySo) {
  struct Case {
    const char* name;
    std::function<void(std::string&, size_t directory)> spoil;
    const char* report;
  };
  const Case cases[] = {
      {"t", [](std::string& bytes, size_t directory) { bytes.resize(directory + 10); },
       "Archive is truncated - 2 of its entries were recovered"},
      {"d", [](std::string& bytes, size_t directory) { bytes[directory + 3] = '\x03'; },
       "Central directory is damaged - 2 of its entries were recovered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string zip = dir / (std::string(c.name) + ".zip");
    BuildZip(zip, TwoSmallFiles);
    std::string bytes = ReadFile(zip);
    c.spoil(bytes, bytes.find(std::string("PK\x01\x02", 4)));
    bwtest::WriteFile(zip, bytes);
    EXPECT_EQ(RunProgram(dir.Path().string()),
              Line(100, 0, "a.txt") + "\r\n" + Line(100, 50, "docs/b.txt") + "\r\n\r\n" + Failure(zip, c.report));
    EXPECT_EQ(ReadFile(dir / (std::string(c.name) + "/a.txt")), "alpha");
    EXPECT_EQ(ReadFile(dir / (std::string(c.name) + "/docs/b.txt")), "beta");
  }
}

TEST(Program, NestedArchivesWithCapitalR) {
  ScratchDir dir;
  const std::string inner = dir / "inner.bin";
  BuildZip(inner, R"({"entries":[{"name":"from_inner.txt","text":"inner"}]})");
  BuildZip(dir / "deep.bin", R"({"entries":[{"name":"from_deep.txt","text":"deep"}]})");
  BuildZip(dir / "other.bin", R"({"entries":[{"name":"from_other.txt","text":"other"}]})");
  fs::create_directory(dir / "in");
  // INNER.zip is another file than inner.zip on a case-sensitive file system: both are unpacked.
  BuildZip(dir / "in/outer.zip", R"({"entries":[
      {"name":"inner.zip","hex":")" + bwtest::Hex(ReadFile(inner)) + R"("},
      {"name":"INNER.zip","hex":")" + bwtest::Hex(ReadFile(dir / "other.bin")) + R"("},
      {"name":"sub/deep.ZIP","hex":")" + bwtest::Hex(ReadFile(dir / "deep.bin")) + R"("}]})");

  RunProgram(dir / "in", "-r");
  EXPECT_TRUE(fs::exists(dir / "in/outer/inner.zip"));
  EXPECT_FALSE(fs::exists(dir / "in/outer/inner"));
  EXPECT_FALSE(fs::exists(dir / "in/outer/sub/deep"));

  fs::remove_all(dir / "in/outer");
  RunProgram(dir / "in", "-R");
  EXPECT_EQ(ReadFile(dir / "in/outer/inner/from_inner.txt"), "inner");
  EXPECT_EQ(ReadFile(dir / "in/outer/sub/deep/from_deep.txt"), "deep");
  EXPECT_EQ(ReadFile(dir / "in/outer/INNER/from_other.txt"), "other");
  EXPECT_FALSE(fs::exists(dir / "in/outer/inner/from_other.txt"));
}

TEST(Program, ReportsIntoAPipeComeWithoutPauses) {
  // Forty nested files named *.zip that are not archives. The half-second
  // pause after each failed archive is for a person at a terminal: into a
  // pipe it would cost 20 seconds, and even five seconds would be too many.
  ScratchDir dir;
  fs::create_directory(dir / "in");
  std::string entries;
  for (int i = 0; i < 40; ++i) {
    if (!entries.empty()) entries += ",";
    entries += R"({"name":"junk/n)" + std::to_string(i) + R"(.zip","text":"not an archive"})";
  }
  BuildZip(dir / "in/outer.zip", R"({"entries":[)" + entries + "]}");
  const auto started = std::chrono::steady_clock::now();
  const std::string out = RunProgram(dir / "in", "-R");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  for (int i = 0; i < 40; ++i) {
    const std::string nested = dir / ("in/outer/junk/n" + std::to_string(i) + ".zip");
    EXPECT_NE(out.find(Failure(nested, "Unhandled Archive Type")), std::string::npos) << nested << "\n" << out;
  }
}

TEST(Program, ANestedArchiveThatFailedToDecodeIsNotUnpacked) {
  ScratchDir dir;
  fs::create_directory(dir / "in");
  // inner.zip is queued when its first progress arrives; its deflated data
  // then turns out to be damaged (an invalid block type): the entry is
  // reported and taken off the queue again, so no job looks for it.
  BuildZip(dir / "in/outer.zip",
           R"({"entries":[{"name":"inner.zip","text":"whatever","method":8,"packed_hex":"07ffffffff"}]})");
  const std::string out = RunProgram(dir / "in", "-R");
  EXPECT_NE(out.find("  - EXCEPTION: " + (dir / "in/outer/inner.zip") + "\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("File not found"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(dir / "in/outer/inner"));
}

TEST(Program, SelfExtractingArchives) {
  ScratchDir dir;
  BuildZip(dir / "win.zip", R"({"prefix_size":1024,"entries":[{"name":"w.txt","text":"windows stub"}]})");
  BuildZip(dir / "elf.zip", R"({"prefix_hex":"7f454c4602010100","entries":[{"name":"e.txt","text":"elf stub"}]})");
  RunProgram(dir.Path().string());
  EXPECT_EQ(ReadFile(dir / "win/w.txt"), "windows stub");
  EXPECT_EQ(ReadFile(dir / "elf/e.txt"), "elf stub");
}

TEST(Program, SplitSetsMadeByZip) {
  ScratchDir dir;
  fs::create_directory(dir / "src");
  std::string data;
  uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245u + 12345u;
    data += static_cast<char>(x >> 24);
  }
  bwtest::WriteFile(dir / "src/data.bin", data);
  bwtest::WriteFile(dir / "src/small.txt", "small");
  fs::create_directory(dir / "set");
  const auto r = RunCommand("cd " + ShellQuote(dir / "src") + " && zip -q -0 -s 64k " +
                            ShellQuote(dir / "set/set.zip") + " data.bin small.txt");
  ASSERT_EQ(r.ExitCode, 0);
  ASSERT_TRUE(fs::exists(dir / "set/set.z03"));
  RunProgram(dir / "set");
  EXPECT_EQ(ReadFile(dir / "set/set/data.bin"), data);
  EXPECT_EQ(ReadFile(dir / "set/set/small.txt"), "small");
}

// A split set that lost its last part is read from its first part (queued
// in its place), one whose last part is cut short from its last part; a .z01
// that is not a set's first part is left alone.
TEST(Program, ASplitSetThatLostItsEndGivesTheEntriesOfItsFirstParts) {
  for (const bool lastPartThere : {false, true}) {
    SCOPED_TRACE(lastPartThere ? "last part cut" : "last part missing");
    ScratchDir dir;
    BuildZip(dir / "whole.bin", TwoSmallFiles);
    const std::string bytes = ReadFile(dir / "whole.bin");
    fs::remove(dir / "whole.bin");
    const size_t directory = bytes.find(std::string("PK\x01\x02", 4));
    // The marker and the entries in parts of 40 bytes; the last part would
    // hold the directory.
    const std::string entries = std::string("PK\x07\x08", 4) + bytes.substr(0, directory);
    for (size_t at = 0, part = 1; at < entries.size(); at += 40, ++part)
      bwtest::WriteFile(dir / ("set.z0" + std::to_string(part)), entries.substr(at, 40));
    ASSERT_TRUE(fs::exists(dir / "set.z03"));
    if (lastPartThere) bwtest::WriteFile(dir / "set.zip", bytes.substr(directory, 10));
    bwtest::WriteFile(dir / "stray.z01", "not the first part of a set");
    ASSERT_EQ(::mkfifo((dir / "pipe.z01").c_str(), 0644), 0);

    const std::string read = dir / (lastPartThere ? "set.zip" : "set.z01");
    // a.txt's data begins in the last byte of the first part.
    EXPECT_EQ(RunProgram(dir.Path().string()),
              "\r 20%   (  0%)  a.txt" + Line(100, 0, "a.txt") + "\r\n" + Line(100, 50, "docs/b.txt") + "\r\n\r\n" +
                  Failure(read, "Archive is truncated - 2 of its entries were recovered"));
    EXPECT_EQ(ReadFile(dir / "set/a.txt"), "alpha");
    EXPECT_EQ(ReadFile(dir / "set/docs/b.txt"), "beta");
    EXPECT_FALSE(fs::exists(dir / "stray"));
    EXPECT_FALSE(fs::exists(dir / "pipe"));
  }
}

TEST(Program, StoredNamesNeverLeaveTheTargetFolder) {
  ScratchDir dir;
  fs::create_directory(dir / "in");
  BuildZip(dir / "in/evil.zip", R"({"entries":[
      {"name":"../up.txt","text":"x"},
      {"name":"sub/../../up2.txt","text":"x"},
      {"name":"..\\up3.txt","text":"x"},
      {"name":"C:/drive.txt","text":"x"},
      {"name":"C:drive2.txt","text":"x"},
      {"name":"//server/share/unc.txt","text":"x"},
      {"name":"\\\\server\\share\\unc2.txt","text":"x"},
      {"name":"a\\..\\..\\up4.txt","text":"x"},
      {"name":"/top.txt","text":"top"},
      {"name":"\\back.txt","text":"back"},
      {"name":"ok\\inside.txt","text":"inside"}]})");
  RunProgram(dir / "in");
  EXPECT_EQ(FilesBelow(dir.Path().string()),
            (std::set<std::string>{"in/evil.zip", "in/evil/top.txt", "in/evil/back.txt", "in/evil/ok/inside.txt",
                                   "in/evil/C:drive2.txt"}));
}

TEST(Program, FixtureCorpusUnpacksAsTheManifestSays) {
  ScratchDir dir;
  const std::string corpus = dir / "corpus";
  fs::copy(bwtest::TestDataDir() / "fixtures", corpus, fs::copy_options::recursive);
  const auto result = RunCommand(ShellQuote(BW_BINARY) + " " + ShellQuote(corpus) + " -R < /dev/null");
  ASSERT_EQ(result.ExitCode, 0);
  bwtest::WriteFile(dir / "stdout.bin", result.Output);
  const std::string script = (bwtest::SourceDir() / "tests/e2e/check_manifest.py").string();
  const auto check = RunCommand(bwtest::PythonCommand() + " " + ShellQuote(script) + " " + ShellQuote(corpus) + " " +
                                ShellQuote(dir / "stdout.bin") + " " + DecodedMethods + " " +
                                ShellQuote((bwtest::TestDataDir() / "fixtures").string()));
  EXPECT_EQ(check.ExitCode, 0) << check.Output;
}
