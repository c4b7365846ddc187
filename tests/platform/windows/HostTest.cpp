// The Windows host on real files: path rules (drives, UNC names, both
// slashes), attributes and the read-only bit, listings, folders, held
// folders, copies, dates, temporary names, error texts and code pages.
#include "platform/Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include <windows.h>
// The host functions of these names, not the entry points that windows.h
// names by macros.
#undef CopyFile
#undef DeleteFile
#undef ReplaceFile

#include "platform/Streams.h"
#include "platform/windows/CodePageText.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;
using bwtest::ReadFile;
using bwtest::ScratchDir;
using bwtest::WriteFile;

namespace {

// Asks the system directly, so the host's attribute functions are not checked against themselves.
// For a missing path the result has all bits set, and a masked comparison would then see its bits
// as present.
DWORD RawAttributes(const std::string& path) { return ::GetFileAttributesA(path.c_str()); }

// This sets the whole attribute set, not one added bit, so a hidden or archive bit the file had
// before is gone afterwards.
void MakeReadOnly(const std::string& path) { ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY); }

// The last-write time of a file as local calendar time.
SYSTEMTIME LocalWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) << path;
  // This conversion applies the offset from UTC in force now, not the one of the file's date. In a
  // zone with daylight saving, the July hours checked below match only if the host converts by the
  // same rule.
  FILETIME local;
  ::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
  SYSTEMTIME when{};
  ::FileTimeToSystemTime(&local, &when);
  return when;
}

// The last-write time as one number of 100-nanosecond ticks since 1601, for comparing before and
// after. The zeroed structure makes the result 0 when the file cannot be read.
uint64_t WriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
  return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

}  // namespace

TEST(WindowsHost, PathRules) {
  EXPECT_TRUE(Host::WindowsStylePaths);
  EXPECT_EQ(Host::PathSeparator, '\\');
  EXPECT_FALSE(Host::RestoresSymbolicLinks);
  struct Case {
    const char* path;
    bool absolute;
  };
  // Absolute means a drive letter, a colon and a separator, or two leading separators. "C:data"
  // still depends on the current folder of drive C and "\\data" on the current drive, so neither
  // counts, and "1:" is no drive.
  const Case cases[] = {
      {"C:\\data", true},      {"c:/data", true},           {"\\\\server\\share\\x", true},
      {"//server/share", true}, {"C:data", false},          {"\\data", false},
      {"data\\x", false},       {"..\\x", false},            {"", false},
      {"1:\\x", false},         {"/usr/bin", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Host::IsAbsolutePath(c.path), c.absolute) << c.path;

  EXPECT_TRUE(Host::IsPathSeparator('\\'));
  EXPECT_TRUE(Host::IsPathSeparator('/'));
  EXPECT_FALSE(Host::IsPathSeparator(':'));
  EXPECT_EQ(Host::JoinPath("C:\\in", "a.zip"), "C:\\in\\a.zip");
  EXPECT_EQ(Host::JoinPath("C:\\in\\", "a.zip"), "C:\\in\\a.zip");
  EXPECT_EQ(Host::JoinPath("C:\\in/", "a.zip"), "C:\\in/a.zip");
  // A colon is not a separator, yet none is added after it: "C:\\a.zip" would name a file in the
  // root instead.
  EXPECT_EQ(Host::JoinPath("C:", "a.zip"), "C:a.zip") << "relative to the drive's current folder";
  EXPECT_EQ(Host::JoinPath("", "a.zip"), "a.zip");
  // The last separator of either kind wins. In "C:\\a/b\\c" the separators stand at 2, 4 and 6, so
  // the answer is 6; the next line swaps the last two kinds and gets the same index.
  EXPECT_EQ(Host::LastSeparator("C:\\a/b\\c"), 6u);
  EXPECT_EQ(Host::LastSeparator("C:\\a\\b/c"), 6u);
  EXPECT_EQ(Host::LastSeparator("name"), std::string::npos);
  // Only the slashes change. The ".." stays in the text, so this call does not resolve a path.
  EXPECT_EQ(Host::ToHostSeparators("docs/sub\\..\\x.txt"), "docs\\sub\\..\\x.txt");
  EXPECT_TRUE(Host::SamePath("C:\\In\\A.ZIP", "c:\\in\\a.zip"));
  EXPECT_FALSE(Host::SamePath("C:\\in\\a.zip", "C:\\in\\b.zip"));
}

TEST(WindowsHost, CurrentFoldersOfDrives) {
  const std::string here = Host::CurrentFolder();
  ASSERT_GE(here.size(), 3u);
  EXPECT_EQ(here[1], ':');
  EXPECT_EQ(Host::CurrentFolderOfDrive(0), here);
  // Drives count from 1 for A, and 0 means the current one. Clearing bit 0x20 makes the letter
  // upper case: 'c' is 0x63, becomes 0x43, and gives 3.
  const int drive = (here[0] & ~0x20) - 'A' + 1;
  EXPECT_EQ(Host::CurrentFolderOfDrive(drive), here);
  // A drive's current folder is its root until the process changes it.
  const std::string other = Host::CurrentFolderOfDrive(drive == 3 ? 26 : 3);
  // The drive asked for is C, or Z when C is the current drive, so it is never the one whose
  // folder is already known. Only its letter is cut off before comparing.
  EXPECT_EQ(other.substr(1), ":\\");
  EXPECT_TRUE(fs::is_directory(Host::ProgramFolder()));
}

TEST(WindowsHost, AttributesAndTheReadOnlyBit) {
  ScratchDir dir;
  WriteFile(dir / "plain", "x");
  WriteFile(dir / "ro", "x");
  MakeReadOnly(dir / "ro");
  fs::create_directory(dir / "sub");
  ::SetFileAttributesA((dir / "plain").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);

  // The exact comparison works because both bits were set explicitly. The two checks after it mask
  // their bit, since the system may add others such as archive.
  EXPECT_EQ(Host::GetAttributes(dir / "plain"), Host::faHidden | Host::faArchive);
  EXPECT_EQ(Host::GetAttributes(dir / "ro") & Host::faReadOnly, Host::faReadOnly);
  EXPECT_EQ(Host::GetAttributes(dir / "sub") & Host::faDirectory, Host::faDirectory);
  // As a bit pattern -1 has every flag set, so a caller must compare with -1 before testing flags,
  // or a missing file would look like a read-only folder.
  EXPECT_EQ(Host::GetAttributes(dir / "missing"), -1);
  EXPECT_TRUE(Host::FileExists(dir / "ro"));
  EXPECT_FALSE(Host::FileExists(dir / "sub"));
  EXPECT_TRUE(Host::FolderExists(dir / "sub"));
  EXPECT_TRUE(Host::FolderExists(dir.Path().string() + "\\sub\\"));
  EXPECT_EQ(Host::GetFileSize(dir / "ro"), 1);
  // A folder has size 0 here, the same as an empty file. FileSizeIfFile answers -1 instead, which
  // lets a caller tell the two apart.
  EXPECT_EQ(Host::GetFileSize(dir / "sub"), 0);
  EXPECT_EQ(Host::FileSizeIfFile(dir / "sub"), -1);

  // Archive attributes: the settable low bits, whatever a Unix mode above
  // them says. (Wine shows every file with the archive bit: not compared.)
  struct Case {
    const char* what;
    uint32_t attributes;
    DWORD expected;
  };
  // 0x21 is archive 0x20 plus read-only 0x01. The Unix mode 0100444 is 0x8124, and shifted by 16
  // it becomes 0x81240000: its low bits are zero, so no attribute may come from it, although the
  // mode itself says read-only.
  const Case cases[] = {
      {"read-only and archive", 0x21, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
      {"hidden and system", 0x06, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      {"none", 0x00, FILE_ATTRIBUTE_NORMAL},
      {"a Unix mode only", 0100444u << 16, FILE_ATTRIBUTE_NORMAL},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir / ("item" + std::to_string(n++));
    WriteFile(path, "x");
    EXPECT_EQ(Host::SetAttributes(path, c.attributes), 0) << c.what;
    // The mask keeps read-only 1, hidden 2 and system 4, and drops archive 0x20 and the normal
    // flag 0x80. The rows therefore compare as 1, 6, 0 and 0.
    EXPECT_EQ(RawAttributes(path) & 0x07, c.expected & 0x07) << c.what;
  }
  EXPECT_NE(Host::SetAttributes(dir / "missing", 0x01), 0);
}

TEST(WindowsHost, ListingsFoldersAndErrorTexts) {
  ScratchDir dir;
  for (const char* name : {"b.zip", ".zip", "a", "Z.ZIP"}) WriteFile(dir / name, "");
  fs::create_directory(dir / "sub");
  std::vector<Host::TDirEntry> entries;
  // The pattern "*.*" also has to match names without a dot, such as "a" and "sub".
  ASSERT_TRUE(Host::ListFolder(dir.Path().string(), "*.*", entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.Name);
  // The order of a listing is not relied on. Sorting by byte value puts the dot first, then upper
  // case, then lower case, which is why "Z.ZIP" comes before "a".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", ".zip", "Z.ZIP", "a", "b.zip", "sub"}));
  const auto sub = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.Name == "sub"; });
  EXPECT_EQ(sub->Attributes & Host::faDirectory, Host::faDirectory);
  EXPECT_FALSE(sub->IsSymbolicLink);
  EXPECT_FALSE(Host::ListFolder(dir / "missing", "*.*", entries));
  // The vector still held the entries of the first listing, so a failed call must clear it rather
  // than leave old names for the caller.
  EXPECT_TRUE(entries.empty());

  EXPECT_EQ(Host::CreateFolder(dir / "one"), 0);
  EXPECT_EQ(Host::CreateFolder(dir / "one"), ERROR_ALREADY_EXISTS);
  // CreateFolder makes one level only: "x" does not exist, so "y" has no parent. ForceFolders
  // below makes the whole chain, and accepts mixed and trailing separators.
  EXPECT_EQ(Host::CreateFolder(dir / "x\\y"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(Host::ErrorText(ERROR_PATH_NOT_FOUND).empty(), false);
  EXPECT_NE(Host::ErrorText(ERROR_PATH_NOT_FOUND).back(), '\n') << "no line break of the system's";
  EXPECT_TRUE(Host::ForceFolders(dir / "m\\n/o\\"));
  EXPECT_TRUE(fs::is_directory(dir / "m/n/o"));
  EXPECT_FALSE(Host::ForceFolders(dir / "a\\sub")) << "a is a file";
  EXPECT_TRUE(Host::IsEmptyFolder(dir / "m\\n\\o"));
  EXPECT_FALSE(Host::IsEmptyFolder(dir / "m"));
  EXPECT_TRUE(Host::RemoveEmptyFolder(dir / "m\\n\\o"));
  // Removing "o" emptied "n", but "m" still contains "n". The call does not work its way down
  // through a tree.
  EXPECT_FALSE(Host::RemoveEmptyFolder(dir / "m"));
}

TEST(WindowsHost, AHeldRootCannotBeRenamedOrReplaced) {
  ScratchDir dir;
  fs::create_directories(dir / "target\\sub");
  Host::HeldFolder root;
  ASSERT_EQ(root.OpenRoot(dir / "target"), 0);
  Host::HeldFolder shared;
  // A second hold on the same folder, taken from the open holder and not by giving the path again.
  ASSERT_EQ(shared.HoldSameAs(root), 0);
  std::error_code error;
  // The rename is tried with two holders, with one and with none, and only the last may succeed.
  // Closing one holder must not end the hold of the other. The error_code form reports failure
  // without throwing and is cleared by a success.
  fs::rename(dir / "target", dir / "moved", error);
  EXPECT_TRUE(error) << "a held root is not renamed away";
  root.Close();
  fs::rename(dir / "target", dir / "moved", error);
  EXPECT_TRUE(error) << "nor while another handle holds it";
  shared.Close();
  fs::rename(dir / "target", dir / "moved", error);
  EXPECT_FALSE(error) << error.message();
}

TEST(WindowsHost, HeldFolders) {
  ScratchDir dir;
  const std::string base = dir.Path().string();
  WriteFile(dir / "file", "x");
  Host::HeldFolder root;
  ASSERT_EQ(root.OpenRoot(base), 0);
  Host::HeldFolder held;
  std::vector<std::string> created;
  std::string failedAt;
  EXPECT_EQ(held.Open(root, dir / "new\\deeper", false, &created, failedAt), Host::ErrorNoSuchFolder);
  // failedAt names the first part that stopped the walk, not the full path asked for.
  EXPECT_EQ(failedAt, dir / "new");
  EXPECT_EQ(held.Open(root, dir / "new\\deeper", true, &created, failedAt), 0);
  // New folders are listed outermost first. The list holds just these two, so the failed call
  // before it left nothing behind in it.
  EXPECT_EQ(created, (std::vector<std::string>{dir / "new", dir / "new\\deeper"}));
  EXPECT_TRUE(held.IsOpen());
  EXPECT_EQ(held.Path(), dir / "new\\deeper");
  // The same obstacle has two codes. With creation allowed, the file occupies a name that a folder
  // needs; without it, in the call further down, the file is simply not a folder. The list of
  // created folders may be null.
  EXPECT_EQ(held.Open(root, dir / "file\\x", true, nullptr, failedAt), Host::ErrorNameTaken);
  EXPECT_EQ(failedAt, dir / "file");
  // held was open on "new\\deeper" before this call. A failed Open leaves it closed, so a caller
  // that ignores the error does not go on working in the earlier folder.
  EXPECT_FALSE(held.IsOpen());
  EXPECT_EQ(held.Open(root, dir / "file\\x", false, nullptr, failedAt), Host::ErrorNotAFolder);

  ASSERT_EQ(held.Open(root, dir / "new", false, nullptr, failedAt), 0);
  std::string name;
  int error = 0;
  const int handle = held.MakeTempFile(".bwentry-", name, error);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(fs::path(name).parent_path().string(), dir / "new");
  EXPECT_EQ(fs::path(name).filename().string().rfind(".bwentry-", 0), 0u);
  // The new file is tracked as temporary from its creation until PlaceFile gives it its final
  // name, when the count returns to 0.
  EXPECT_EQ(Host::TrackedTempFileCount(), 1);
  {
    TFileStream stream(handle, name);
    stream.WriteBuffer("new", 3);
    // The buffered bytes go out before the date is set, so that no late write follows the dating.
    ASSERT_TRUE(stream.FlushWrites());
    // Dated and made read-only through the open handle.
    const uint32_t date = ((2008 - 1980) << 9) | (7 << 5) | 15;
    // The DOS date is the high word and the time the low word. 28 years after 1980, month 7 and
    // day 15 give 0x38EF, and 13 hours give 0x6800, so the value is 0x38EF6800.
    EXPECT_EQ(Host::SetDosDateTimeOfHandle(stream.Handle(), (date << 16) | (13 << 11)), 0);
    EXPECT_EQ(Host::SetAttributesOfHandle(stream.Handle(), 0x21), 0);
  }
  WriteFile(dir / "new\\target", "old");
  EXPECT_TRUE(held.HoldsFile("target"));
  EXPECT_FALSE(held.HoldsFile("missing"));
  // The source is a full path and the target a bare name inside the held folder. The stream's
  // block has ended by now, and -1 stands in place of a handle. The old target is writable, so it
  // may be replaced.
  ASSERT_EQ(held.PlaceFile(-1, name, "target"), 0);
  EXPECT_EQ(Host::TrackedTempFileCount(), 0);
  EXPECT_EQ(ReadFile(dir / "new\\target"), "new");
  // The attribute and the date were set on the temporary file. Finding them on the target shows
  // that they come along with the content.
  EXPECT_EQ(RawAttributes(dir / "new\\target") & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(LocalWriteTime(dir / "new\\target").wYear, 2008);
  EXPECT_EQ(LocalWriteTime(dir / "new\\target").wHour, 13);
  // The target is read-only now: never replaced.
  WriteFile(dir / "new\\other", "other");
  EXPECT_NE(held.PlaceFile(-1, dir / "new\\other", "target"), 0);
  EXPECT_EQ(ReadFile(dir / "new\\target"), "new");
  fs::create_directory(dir / "new\\folder");
  EXPECT_NE(held.PlaceFile(-1, dir / "new\\other", "folder"), 0) << "a folder is never replaced";
  held.Close();
}

TEST(WindowsHost, CopyReplacesAtomicallyAndRespectsTheReadOnlyAttribute) {
  ScratchDir dir;
  // The odd length, 3145745 bytes, is no multiple of a power-of-two buffer size, so a copy made in
  // such pieces has to handle a short last one.
  const std::string big(3 * 1024 * 1024 + 17, 'q');
  WriteFile(dir / "src", big);
  WriteFile(dir / "old", "old content");
  EXPECT_TRUE(Host::CopyFile(dir / "src", dir / "new", false));
  EXPECT_EQ(ReadFile(dir / "new"), big);
  // The last argument true means fail if the target exists; with false the same target is replaced
  // two lines down.
  EXPECT_FALSE(Host::CopyFile(dir / "src", dir / "old", true));
  EXPECT_EQ(ReadFile(dir / "old"), "old content");
  EXPECT_TRUE(Host::CopyFile(dir / "src", dir / "old", false));
  EXPECT_EQ(ReadFile(dir / "old"), big);

  // The read-only attribute: never replaced, even where Wine runs as root.
  WriteFile(dir / "ro", "keep me");
  MakeReadOnly(dir / "ro");
  const uint64_t before = WriteTime(dir / "ro");
  EXPECT_FALSE(Host::CopyFile(dir / "src", dir / "ro", false));
  EXPECT_FALSE(Host::ReplaceFile(dir / "new", dir / "ro"));
  // The date word sits in the upper 16 bits, so the year starts at bit 25, the month at 21 and the
  // day at 16. The value is midnight on 1 January 2008.
  EXPECT_NE(Host::SetDosDateTime(dir / "ro", (28u << 25) | (1u << 21) | (1u << 16)), 0);
  EXPECT_EQ(ReadFile(dir / "ro"), "keep me");
  // Equal ticks show that none of the three refused calls touched the file, even briefly, in a way
  // that changed its date.
  EXPECT_EQ(WriteTime(dir / "ro"), before);

  // A missing source, a folder as source or target, a missing folder.
  EXPECT_FALSE(Host::CopyFile(dir / "missing", dir / "old", false));
  fs::create_directory(dir / "folder");
  EXPECT_FALSE(Host::CopyFile(dir / "folder", dir / "x", false));
  EXPECT_FALSE(Host::CopyFile(dir / "src", dir / "folder", false));
  EXPECT_FALSE(Host::CopyFile(dir / "src", dir / "nofolder\\x", false));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The exact list also shows that the refused ReplaceFile left its source "new" in place, and
  // that copying a folder did not create "x".
  EXPECT_EQ(names, (std::vector<std::string>{"folder", "new", "old", "ro", "src"})) << "no copy left behind";
}

TEST(WindowsHost, DosDateTimeIsLocalTimeAndFoldersAreDatedOnlyThroughTheirHandle) {
  ScratchDir dir;
  WriteFile(dir / "f", "x");
  const uint32_t date = ((2008 - 1980) << 9) | (7 << 5) | 15;
  // DOS times count seconds in steps of two, so 30 is stored as 15 and an odd second cannot be
  // expressed. The word is 0x6800 + 0x5A0 + 15 = 0x6DAF.
  const uint32_t time = (13 << 11) | (45 << 5) | (30 / 2);
  ASSERT_EQ(Host::SetDosDateTime(dir / "f", (date << 16) | time), 0);
  const SYSTEMTIME when = LocalWriteTime(dir / "f");
  EXPECT_EQ(when.wYear, 2008);
  EXPECT_EQ(when.wMonth, 7);
  EXPECT_EQ(when.wDay, 15);
  EXPECT_EQ(when.wHour, 13);
  EXPECT_EQ(when.wMinute, 45);
  EXPECT_EQ(when.wSecond, 30);
  fs::create_directory(dir / "d");
  // By path a folder is refused, and its date can be set only through a HeldFolder, as done
  // further down.
  EXPECT_NE(Host::SetDosDateTime(dir / "d", (date << 16) | time), 0);
  EXPECT_EQ(Host::SetDosDateTime(dir / "missing", (date << 16) | time), ERROR_FILE_NOT_FOUND);
  // UTC times, to the 100-nanosecond tick, by path, handle and held folder.
  auto ticksOf = [](const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) << path;
    return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  };
  // 11644473600 is the number of seconds from 1601 to 1970. The 123456789 nanoseconds make 1234567
  // whole ticks and the last 89 are dropped, so the sum is 132444736001234567.
  const uint64_t expectedTicks = (1600000000ull + 11644473600ull) * 10000000ull + 1234567;
  ASSERT_EQ(Host::SetUtcTime(dir / "f", 1600000000, 123456789), 0);
  EXPECT_EQ(ticksOf(dir / "f"), expectedTicks);
  EXPECT_NE(Host::SetUtcTime(dir / "d", 1600000000, 0), 0);
  {
    // Both holders live only in this block, so they are gone before the folder's time is read back
    // by path.
    Host::HeldFolder utcRoot;
    ASSERT_EQ(utcRoot.OpenRoot(dir.Path().string()), 0);
    Host::HeldFolder utcHeld;
    std::string failedAt;
    ASSERT_EQ(utcHeld.Open(utcRoot, dir / "d", false, nullptr, failedAt), 0);
    ASSERT_EQ(utcHeld.SetUtcTime(1600000000, 123456789), 0);
  }
  EXPECT_EQ(ticksOf(dir / "d"), expectedTicks);
  // A folder held open is dated through its handle.
  Host::HeldFolder root;
  ASSERT_EQ(root.OpenRoot(dir.Path().string()), 0);
  Host::HeldFolder held;
  std::string failedAt;
  ASSERT_EQ(held.Open(root, dir / "d", false, nullptr, failedAt), 0);
  ASSERT_EQ(held.SetDosDateTime((date << 16) | time), 0);
  held.Close();
  const SYSTEMTIME folderWhen = LocalWriteTime(dir / "d");
  EXPECT_EQ(folderWhen.wYear, 2008);
  EXPECT_EQ(folderWhen.wHour, 13);
  EXPECT_EQ(folderWhen.wSecond, 30);
}

TEST(WindowsHost, TemporaryFilesBeginWithTheirPrefix) {
  ScratchDir dir;
  const std::string a = Host::MakeTempFileName(dir.Path().string(), "VMS", true);
  // The trailing separator must not matter. The file of the first call still exists, so this call
  // has to find another name.
  const std::string b = Host::MakeTempFileName(dir.Path().string() + "\\", "VMS", true);
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).parent_path(), dir.Path());
  EXPECT_EQ(fs::path(a).filename().string().rfind("VMS", 0), 0u);
  EXPECT_EQ(fs::path(a).extension().string(), ".tmp");
  EXPECT_TRUE(fs::is_regular_file(a));
  // With false only a name comes back and no file is made, so nothing reserves it: another process
  // could take it before the caller does.
  const std::string c = Host::MakeTempFileName(dir.Path().string(), "VMS", false);
  EXPECT_FALSE(c.empty());
  EXPECT_FALSE(fs::exists(c));
  EXPECT_TRUE(Host::MakeTempFileName(dir / "missing", "VMS", true).empty());
  EXPECT_TRUE(Host::DeleteFile(a));
  EXPECT_FALSE(Host::DeleteFile(a));

  // The system's temporary folder follows TMP, without a trailing separator.
  const char* old = std::getenv("TMP");
  // The text is copied because changing the environment can invalidate the pointer from getenv.
  // The optional keeps an unset TMP apart from an empty one.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  bwtest::SetEnvironment("TMP", dir.Path().string() + "\\");
  EXPECT_EQ(Host::TempFolder(), dir.Path().string());
  // The variable belongs to the whole process, so it is put back before later tests ask for the
  // temporary folder.
  bwtest::SetEnvironment("TMP", saved);

  EXPECT_FALSE(Host::IsRemovable(b));
  EXPECT_GE(Host::FreeSpace(dir.Path().string()), 0);
  // A full disk has 0 bytes free, so failure needs the separate value -1.
  EXPECT_EQ(Host::FreeSpace(dir / "missing"), -1);
}

TEST(WindowsHost, NamesFromMsDosGoToTheAnsiCodePageWithoutStandIns) {
  if (::GetOEMCP() != 437 || ::GetACP() != 1252)
    GTEST_SKIP() << "the expected bytes are those of code pages 437 and 1252";
  struct Case {
    const char* what;
    std::string oem;
    bool fits;
    std::string text;  // in the ANSI code page, or in UTF-8 when it does not fit
  };
  // The literal "a\xF2" "b" is split because a hex escape takes as many hex digits as follow, and
  // "b" is one.
  const Case cases[] = {
      {"ASCII", "plain/Name.txt", true, "plain/Name.txt"},
      // u umlaut, e acute, sharp s and the pound sign have the same letters in both.
      {"letters both code pages hold", "\x81\x82\xE1\x9C", true, "\xFC\xE9\xDF\xA3"},
      {"nothing", "", true, ""},
      // Letters that 1252 lacks, which a best-fit conversion would turn into
      // the ASCII look-alikes S, =, =, =, |, + and -.
      {"sigma", "\xE4.txt", false, "\xCE\xA3.txt"},
      {"less or equal", "\xF3", false, "\xE2\x89\xA4"},
      {"greater or equal", "a\xF2" "b", false, "a\xE2\x89\xA5" "b"},
      {"identical to", "\xF0", false, "\xE2\x89\xA1"},
      {"shading", "\xB0", false, "\xE2\x96\x91"},
      {"box corner", "\xDA", false, "\xE2\x94\x8C"},
      {"box line", "x\xC4.txt", false, "x\xE2\x94\x80.txt"},
  };
  for (const Case& c : cases) {
    // The old content shows that the output is replaced in the failing cases too, and for empty
    // input, where the result must be empty and not "left over".
    std::string text = "left over";
    EXPECT_EQ(Host::OemToHostText(c.oem, text), c.fits) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
  }
}

TEST(WindowsHost, DeviceNamesInTheirCodePageForms) {
  // The superscript digits one, two and three: single bytes in code page
  // 1252, two bytes each in UTF-8 (a system whose ANSI code page is UTF-8).
  struct Case {
    const char* what;
    std::string cp1252;
    std::string utf8;
    bool device;
  };
  // Only the part before the first dot counts, without trailing spaces and in either letter case:
  // "COM\xB3  .x" is judged as COM and superscript three. COM and LPT need exactly one digit from
  // 1 to 9 or superscript one to three, so "COM10" and "COM0" are ordinary names.
  const Case cases[] = {
      {"COM1", "COM1", "COM1", true},
      {"com9 with an extension", "com9.txt", "com9.txt", true},
      {"COM superscript one", "COM\xB9", "COM\xC2\xB9", true},
      {"com superscript two, extension", "com\xB2.log", "com\xC2\xB2.log", true},
      {"COM superscript three, spaces", "COM\xB3  .x", "COM\xC2\xB3  .x", true},
      {"LPT superscript one", "Lpt\xB9", "Lpt\xC2\xB9", true},
      {"LPT superscript two", "LPT\xB2.tar.gz", "LPT\xC2\xB2.tar.gz", true},
      {"LPT superscript three", "lpt\xB3", "lpt\xC2\xB3", true},
      {"CONIN$", "CONIN$", "CONIN$", true},
      {"conout$ with an extension", "conout$.txt", "conout$.txt", true},
      {"CONERR$", "CONERR$", "CONERR$", true},
      {"CON", "con", "con", true},
      {"NUL", "NUL.zip", "NUL.zip", true},
      // Names that only look like one.
      {"COM0", "COM0", "COM0", false},
      {"COM10", "COM10", "COM10", false},
      {"COM superscript zero", "COM\xE2\x81\xB0", "COM\xE2\x81\xB0", false},
      {"COM superscript four", "COM\xE2\x81\xB4", "COM\xE2\x81\xB4", false},
      {"COM superscript one twice", "COM\xB9\xB9", "COM\xC2\xB9\xC2\xB9", false},
      {"CONIN without its dollar", "CONIN", "CONIN", false},
      {"CONIN$ with a letter", "CONIN$x", "CONIN$x", false},
      {"COM one-half", "COM\xBD", "COM\xC2\xBD", false},
      {"CONSOLE", "CONSOLE", "CONSOLE", false},
  };
  for (const Case& c : cases) {
    // The code page is passed in, so both columns are checked whatever the machine's own setting
    // is.
    EXPECT_EQ(Host::IsDeviceNameInCodePage(c.cp1252, 1252), c.device) << c.what << " in code page 1252";
    EXPECT_EQ(Host::IsDeviceNameInCodePage(c.utf8, CP_UTF8), c.device) << c.what << " in UTF-8";
  }
  // The host's own answer reads the system's ANSI code page.
  if (::GetACP() == 1252) {
    for (const Case& c : cases) EXPECT_EQ(Host::IsDeviceName(c.cp1252), c.device) << c.what;
    // The same bytes are a device name in UTF-8, where they form one character after COM. In 1252
    // they are two, as in "COM10".
    EXPECT_FALSE(Host::IsDeviceName("COM\xC2\xB9")) << "in 1252 these bytes read COM, A circumflex, superscript one";
  }
}

TEST(WindowsHost, ListingsShowNamesOutsideTheAnsiCodePageAndNoStandIns) {
  if (::GetACP() != 1252) GTEST_SKIP() << "the names are chosen for code page 1252";
  ScratchDir dir;
  // Omega and a smiling face (a surrogate pair: two stand-ins) are not in
  // 1252; the best-fit listing would show the omega as "O", the name of
  // another file here.
  WriteFile(dir.Path() / L"\u03A9.zip", "");
  WriteFile(dir.Path() / L"O.zip", "");
  WriteFile(dir.Path() / L"caf\u00E9.zip", "");
  WriteFile(dir.Path() / L"\U0001F600x.zip", "");
  fs::create_directory(dir.Path() / L"\u03A3");
  std::vector<Host::TDirEntry> entries;
  ASSERT_TRUE(Host::ListFolder(dir.Path().string(), "*.*", entries));
  // The map makes the order of the listing irrelevant. It would merge entries listed under the
  // same text, so the names are chosen to stay distinct after replacement.
  std::map<std::string, bool> listed;  // name as listed, whether it fits
  for (const auto& e : entries)
    if (e.Name != "." && e.Name != "..") listed[e.Name] = e.NameFitsHost;
  // Windows allows no question mark in a file name, so a listed "?.zip" cannot be the name of
  // another file, while "O.zip" must appear once and as fitting.
  const std::map<std::string, bool> expected = {
      {"?.zip", false}, {"O.zip", true}, {"caf\xE9.zip", true}, {"??x.zip", false}, {"?", false}};
  EXPECT_EQ(listed, expected);
}

TEST(WindowsHost, PathsAsTheSystemMakesThemAndShortNames) {
  struct Case {
    const char* path;
    const char* created;
  };
  // Dots and spaces are cut from the end of the last part only. "a . ." loses four characters and
  // becomes "a", the cut stops at a separator or a drive's colon, and the inner folder "in. "
  // keeps its ending.
  const Case cases[] = {
      {"C:\\in\\x.zip.", "C:\\in\\x.zip"}, {"C:\\in\\x.zip ", "C:\\in\\x.zip"}, {"C:\\in\\a . .", "C:\\in\\a"},
      {"C:\\in\\ ", "C:\\in\\"},           {"C:\\in. \\a", "C:\\in. \\a"},       {"C:\\in\\a.b", "C:\\in\\a.b"},
      {"a.", "a"},                         {"C:.", "C:"},
  };
  for (const Case& c : cases) EXPECT_EQ(Host::PathAsCreated(c.path), c.created) << c.path;

  ScratchDir dir;
  fs::create_directory(dir / "outside-target");
  // The folder's short name as the system gives it (Windows "OUTSID~1", Wine
  // a hashed form).
  const std::wstring longPath = (dir.Path() / "outside-target").wstring();
  wchar_t shortPath[MAX_PATH];
  const DWORD length = ::GetShortPathNameW(longPath.c_str(), shortPath, MAX_PATH);
  ASSERT_GT(length, 0u);
  // On success the result is the length without the terminator. When the buffer is too small it is
  // the size needed, which this check catches before the buffer is read.
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  const std::string alias = fs::path(std::wstring(shortPath, length)).filename().string();
  // A volume that keeps no short names returns the long one, and the alias checks below would then
  // have nothing to test.
  ASSERT_NE(alias, "outside-target");
  EXPECT_TRUE(Host::ReachesEntryByAlias(dir / alias)) << alias;
  EXPECT_TRUE(Host::ReachesEntryByAlias(dir / (alias + "\\"))) << alias;
  EXPECT_FALSE(Host::ReachesEntryByAlias(dir / "outside-target"));
  EXPECT_FALSE(Host::ReachesEntryByAlias(dir / "OUTSIDE-Target")) << "letter case is no other name";
  EXPECT_FALSE(Host::ReachesEntryByAlias(dir / "missing"));
  // The name has the form of a short name, but no entry answers to it. The tilde alone must not
  // decide.
  EXPECT_FALSE(Host::ReachesEntryByAlias(dir / "OUTSID~9"));
}

TEST(WindowsHost, CriticalSectionIsRecursiveAndThreadsAreNoticed) {
  Host::TCriticalSection section;
  section.Enter();
  // A second Enter by the same thread must not block. Two Leave calls match the two Enter calls.
  section.Enter();
  section.Leave();
  section.Leave();
  std::thread worker([] { EXPECT_TRUE(Host::IsMultiThread()); });
  worker.join();
  // The worker has ended by now, but the answer stays true: once a second thread has been noticed,
  // the host does not go back.
  EXPECT_TRUE(Host::IsMultiThread());
}
