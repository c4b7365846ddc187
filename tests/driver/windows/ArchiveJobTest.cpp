// The archive job and the folder scan on Windows names: short (8.3) names,
// names whose trailing dots and spaces the system drops, names outside the
// ANSI code page, and how refused names reach the console.
#include "driver/ArchiveJob.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <windows.h>

#include "driver/BatchRun.h"
#include "driver/ParallelRun.h"
#include "engine/util/Messages.h"
#include "platform/Host.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipBuild.h"

namespace fs = std::filesystem;
using bwtest::ReadFile;
using bwtest::ScratchDir;
using bwtest::WriteFile;

namespace {

const std::string kNotRepresentable = "Name cannot be represented in the system's code page";

// Unpacks one archive as the run would (nested archives queued with -R);
// returns what the job wrote, and leaves the run's queue in state.
std::string Unpack(TRunState& state, const std::string& path) {
  InitMessages();
  state.ArchiveQueue.Append(path);
  state.FailurePause = 0;
  TDirectOutput output(state.Pauses);
  testing::internal::CaptureStdout();
  UnpackArchive(state, output, path);
  return bwtest::TakeCapturedStdout();
}

std::string Unpack(const std::string& path) {
  TRunState state;
  return Unpack(state, path);
}

std::string Report(const std::string& path, const std::string& message) {
  return "  - EXCEPTION: " + path + "\r\n" + std::string(15, ' ') + message + "\r\n";
}

// The whole run over a folder, every archive unpacked.
std::string RunOver(const std::vector<std::string>& args) {
  InitMessages();
  TFailurePauses noPauses(false, Host::Pause);
  TDirectOutput output(noPauses);
  testing::internal::CaptureStdout();
  RunBrindleway(args, [&output](TRunState& state, const std::string& path) {
    state.FailurePause = 0;
    UnpackArchive(state, output, path);
  });
  return bwtest::TakeCapturedStdout();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The short name that the system gives to an existing entry.
std::string ShortNameOf(const fs::path& path) {
  wchar_t shortPath[MAX_PATH];
  const DWORD length = ::GetShortPathNameW(path.wstring().c_str(), shortPath, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  return fs::path(std::wstring(shortPath, length)).filename().string();
}

TEST(WindowsArchiveJob, AFolderReachedByItsShortNameIsNoTarget) {
  ScratchDir dir;
  fs::create_directory(dir / "outside-target");
  WriteFile(dir / "outside-target\\keep.txt", "mine");
  const std::string alias = ShortNameOf(dir.Path() / "outside-target");
  ASSERT_FALSE(alias.empty());
  ASSERT_NE(alias, "outside-target");
  struct Case {
    std::string archive;
    bool unpacked;
  };
  // In this order: the short name first, while keep.txt is still mine.
  const Case cases[] = {
      {alias + ".zip", false},
      {alias + ".old.zip", false},
      {"OUTSIDE-TARGET.zip", true},  // the folder's own name in another letter case
  };
  for (const Case& c : cases) {
    const std::string path = dir / c.archive;
    bwtest::BuildZip(path, R"({"entries":[{"name":"keep.txt","text":"theirs"},{"name":"new.txt","text":"n"}]})");
    const std::string out = Unpack(path);
    if (c.unpacked) {
      EXPECT_EQ(ReadFile(dir / "outside-target\\keep.txt"), "theirs") << c.archive;
      EXPECT_EQ(Count(out, "EXCEPTION"), 0u) << c.archive << out;
    } else {
      EXPECT_EQ(out, Report(path, "Target folder name is the short name of another file or folder - not unpacked"));
      EXPECT_EQ(ReadFile(dir / "outside-target\\keep.txt"), "mine") << c.archive;
      EXPECT_FALSE(fs::exists(dir / "outside-target\\new.txt")) << c.archive;
    }
  }
}

TEST(WindowsArchiveJob, TargetFoldersAreNamedAsTheSystemMakesThem) {
  struct Name {
    const char* archive;
    const char* folder;
  };
  const Name names[] = {
      {"C:\\in\\a .zip", "C:\\in\\a"}, {"C:\\in\\a  .old.zip", "C:\\in\\a"}, {"C:\\in\\b.zip", "C:\\in\\b"},
      {"C:\\in\\ .zip", "C:\\in\\"},
  };
  for (const Name& n : names) EXPECT_EQ(TargetFolderOf(n.archive), n.folder) << n.archive;

  ScratchDir dir;
  // Archives that cannot be read leave no empty folder of their own making,
  // also when the system drops the space at the end of its name.
  for (const char* name : {"a .zip", "b.zip"}) {
    WriteFile(dir / name, "not an archive");
    const std::string out = Unpack(dir / name);
    EXPECT_EQ(Count(out, "EXCEPTION"), 1u) << out;
  }
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_FALSE(fs::exists(dir / "b"));

  // A name of spaces would be the archive's own folder.
  for (const char* name : {" .zip", ".  .zip"}) {
    const std::string path = dir / name;
    bwtest::BuildZip(path, R"({"entries":[{"name":"x.txt","text":"x"}]})");
    EXPECT_EQ(Unpack(path), Report(path, "Target folder name is blank - not unpacked")) << name;
  }
  EXPECT_FALSE(fs::exists(dir / "x.txt"));
}

TEST(WindowsArchiveJob, NestedArchivesAreQueuedByTheNameTheyLandUnder) {
  ScratchDir dir;
  bwtest::BuildZip(dir / "inner.zip", R"({"entries":[{"name":"i.txt","text":"i"}]})");
  const std::string inner = bwtest::Hex(ReadFile(dir / "inner.zip"));
  std::string entries;
  for (const char* name : {"x.zip.", "y.zip ", "z.zip. .", "sub/w.ZIP..", "t.txt."})
    entries += std::string(entries.empty() ? "" : ",") + R"({"name":")" + name + R"(","hex":")" + inner + R"("})";
  bwtest::BuildZip(dir / "outer.zip", R"({"entries":[)" + entries + "]}");
  TRunState state;
  state.UnpackNested = true;
  const std::string out = Unpack(state, dir / "outer.zip");
  EXPECT_EQ(Count(out, "EXCEPTION"), 0u) << out;
  std::vector<std::string> queued;
  for (int i = 0; i < state.ArchiveQueue.Count(); ++i) queued.push_back(state.ArchiveQueue.Item(i));
  const std::vector<std::string> expected = {dir / "outer\\x.zip", dir / "outer\\y.zip", dir / "outer\\z.zip",
                                             dir / "outer\\sub\\w.ZIP"};
  EXPECT_EQ(queued, expected);
  for (const std::string& path : expected) EXPECT_TRUE(fs::is_regular_file(path)) << path;
  EXPECT_TRUE(fs::is_regular_file(dir / "outer\\t.txt"));
}

TEST(WindowsBatchRun, NamesOutsideTheAnsiCodePageAreReportedNotSwapped) {
  if (::GetACP() != 1252) GTEST_SKIP() << "the names are chosen for code page 1252";
  ScratchDir dir;
  // Omega lists as "O" through the ANSI listing: the real O.zip would be
  // unpacked twice and the omega archive never.
  const fs::path root = dir.Path() / "in";
  fs::create_directories(root / L"\u03A3");
  const std::string omega = R"({"entries":[{"name":"omega.txt","text":"w"}]})";
  bwtest::BuildZip(dir / "omega.zip", omega);
  fs::copy_file(dir / "omega.zip", root / L"\u03A9.zip");
  bwtest::BuildZip(dir / "in\\O.zip", R"({"entries":[{"name":"o.txt","text":"o"}]})");
  bwtest::BuildZip(dir / "sigma.zip", R"({"entries":[{"name":"s.txt","text":"s"}]})");
  fs::copy_file(dir / "sigma.zip", root / L"\u03A3" / L"s.zip");
  fs::create_directories(root / L"S");
  WriteFile(dir / "in\\S\\s.zip", "");

  struct Case {
    const char* option;
    bool walks;
  };
  for (const Case& c : {Case{"", false}, Case{"-r", true}}) {
    const std::string out = RunOver({dir / "in", c.option});
    EXPECT_EQ(Count(out, Report(dir / "in\\?.zip", kNotRepresentable)), 1u) << out;
    EXPECT_EQ(Count(out, Report(dir / "in\\?", kNotRepresentable)), c.walks ? 1u : 0u) << out;
    EXPECT_EQ(Count(out, "o.txt\r\n"), 1u) << "O.zip once: " << out;
    EXPECT_EQ(Count(out, "omega.txt"), 0u) << out;
    EXPECT_EQ(Count(out, "s.txt"), 0u) << "nothing from the sigma folder: " << out;
    EXPECT_EQ(Count(out, "EXCEPTION"), c.walks ? 3u : 1u) << "and S\\s.zip, which is empty: " << out;
    EXPECT_EQ(ReadFile(dir / "in\\O\\o.txt"), "o");
    EXPECT_FALSE(fs::exists(root / L"\u03A9"));
    EXPECT_FALSE(fs::exists(root / L"\u03A3" / L"s"));
    fs::remove_all(root / "O");
  }
}

TEST(WindowsArchiveJob, RefusedNamesShowTheirControlCharactersEscaped) {
  if (::GetACP() == CP_UTF8) GTEST_SKIP() << "every name fits a UTF-8 code page";
  ScratchDir dir;
  struct Case {
    const char* name;   // UTF-8, flagged so: none fits code page 1252
    const char* shown;  // as the console shows it
  };
  const Case cases[] = {
      {"a\xC2\x9B[2Jb.txt", "a\\xC2\\x9B[2Jb.txt"},                         // CSI
      {"\xCE\xA9\xC2\x85\xC2\x90.txt", "\xCE\xA9\\xC2\\x85\\xC2\\x90.txt"},  // omega, NEL, DCS
      {"evil\xE2\x80\xAEtxt.exe", "evil\\u{202E}txt.exe"},                   // right-to-left override
  };
  std::string entries;
  for (const Case& c : cases)
    entries += std::string(entries.empty() ? "" : ",") + R"({"name_hex":")" + bwtest::Hex(c.name) +
               R"(","text":"x","utf8":true})";
  const std::string path = dir / "c.zip";
  bwtest::BuildZip(path, R"({"entries":[)" + entries + "]}");
  const std::string out = Unpack(path);
  for (const Case& c : cases)
    EXPECT_EQ(Count(out, Report(dir / "c\\" + c.shown, kNotRepresentable)), 1u) << c.shown << "\n" << out;
  for (const char* raw : {"\xC2\x9B", "\xC2\x85", "\xC2\x90", "\xE2\x80\xAE"}) EXPECT_EQ(out.find(raw), std::string::npos) << out;
}

TEST(WindowsParallelRun, TargetFoldersThatDifferOnlyInTheCaseOfAnyLetterMeet) {
  // NTFS folds every letter, not only ASCII: "\xE9.zip" and "\xC9.old.zip" in
  // code page 1252 unpack into one folder, so their jobs may not run at once.
  struct CodePageLetters {
    UINT codePage;
    const char* lower;
    const char* upper;
  };
  const CodePageLetters table[] = {{1252, "\xE9", "\xC9"}, {1251, "\xE4", "\xC4"}, {1250, "\xE8", "\xC8"}};
  const CodePageLetters* letters = nullptr;
  for (const CodePageLetters& row : table)
    if (row.codePage == ::GetACP()) letters = &row;
  if (letters == nullptr) GTEST_SKIP() << "no letter pair chosen for code page " << ::GetACP();
  const std::string lower = letters->lower;
  const std::string upper = letters->upper;
  EXPECT_TRUE(JobsConflict(FootprintOf("C:\\t\\" + lower + ".zip"), FootprintOf("C:\\t\\" + upper + ".old.zip")));
  EXPECT_TRUE(JobsConflict(FootprintOf("C:\\t\\" + lower + ".zip"), FootprintOf("C:\\t\\" + upper + "\\in.zip")));
  EXPECT_FALSE(JobsConflict(FootprintOf("C:\\t\\" + lower + ".zip"), FootprintOf("C:\\t\\e.zip")));
}

}  // namespace
