// The host services on real files: attributes, listings, copies, dates,
// attribute mapping, temporary names, text folding and code page 437.
#include "platform/Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;
using bwtest::ReadFile;
using bwtest::ScratchDir;
using bwtest::WriteFile;

namespace {

// Checks the host services against real files in scratch folders, using the standard library and
// direct system calls as an independent view of the result. Most tests prepare files, links or
// modes, call one service, and then look at both its return value and what is on disk, including
// what must not have changed. The held-folder tests open a root first and reach everything else
// through it, so that links and renames can be put in the way. Failures are mostly reported as
// errno values, as -1 or as false, depending on the call.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask keeps setuid, setgid and sticky beside the nine permission bits, so a test notices
  // when one of them is left set.
  return st.st_mode & 07777;
}

// Times are compared in whole seconds, and stat follows a link to its target.
time_t MTimeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtime;
}

}  // namespace

TEST(Host, AttributesOfFilesFoldersAndLinks) {
  ScratchDir dir;
  WriteFile(dir / "plain", "x");
  WriteFile(dir / ".hidden", "x");
  WriteFile(dir / "ro", "x");
  ::chmod((dir / "ro").c_str(), 0444);
  fs::create_directory(dir / "sub");
  fs::create_directory_symlink(dir / "sub", dir / "linkdir");

  EXPECT_EQ(Host::GetAttributes(dir / "plain"), 0);
  // The leading dot alone makes a file hidden; the mode plays no part in it.
  EXPECT_EQ(Host::GetAttributes(dir / ".hidden"), Host::faHidden);
  EXPECT_EQ(Host::GetAttributes(dir / "ro"), Host::faReadOnly);
  EXPECT_EQ(Host::GetAttributes(dir / "sub"), Host::faDirectory);
  // A link to a folder reports the attributes of the folder it leads to, with nothing here to tell
  // it from a real one. ListFolder has a separate flag for that.
  EXPECT_EQ(Host::GetAttributes(dir / "linkdir"), Host::faDirectory);
  // Attributes are bit flags and a plain file has none, so 0 is a valid answer and failure has to
  // be -1.
  EXPECT_EQ(Host::GetAttributes(dir / "missing"), -1);
  EXPECT_EQ(Host::GetAttributes(""), -1);

  EXPECT_TRUE(Host::FileExists(dir / "plain"));
  EXPECT_FALSE(Host::FileExists(dir / "sub"));
  EXPECT_TRUE(Host::FolderExists(dir / "sub"));
  EXPECT_FALSE(Host::FolderExists(dir / "plain"));
  EXPECT_FALSE(Host::FolderExists(dir / "missing"));
  EXPECT_EQ(Host::GetFileSize(dir / "plain"), 1);
  EXPECT_EQ(Host::GetFileSize(dir / "missing"), -1);
}

TEST(Host, ListFolderGivesEveryEntryInFileSystemOrder) {
  ScratchDir dir;
  for (const char* name : {"b.zip", ".zip", "a", "Z.ZIP"}) WriteFile(dir / name, "");
  fs::create_directory(dir / "sub");
  fs::create_directory_symlink(dir / "sub", dir / "loop");
  fs::create_symlink(dir / "b.zip", dir / "filelink");
  fs::create_symlink(dir / "gone", dir / "dangling");

  // "*.*" takes names without a dot as well, such as "a" and "sub", and it also returns "." and
  // "..".
  std::vector<Host::TDirEntry> entries;
  ASSERT_TRUE(Host::ListFolder(dir.Path().string(), "*.*", entries));
  // Same order as the file system's own listing (readdir), plus "." and "..".
  std::vector<std::string> expected;
  for (const auto& e : fs::directory_iterator(dir.Path())) expected.push_back(e.path().filename());
  std::vector<std::string> names;
  for (const auto& e : entries)
    if (e.Name != "." && e.Name != "..") names.push_back(e.Name);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const auto& e) { return e.Name == "." || e.Name == ".."; }),
            2);

  auto find = [&](const std::string& name) {
    return *std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.Name == name; });
  };
  EXPECT_EQ(find("sub").Attributes, Host::faDirectory);
  EXPECT_FALSE(find("sub").IsSymbolicLink);
  EXPECT_EQ(find("loop").Attributes, Host::faDirectory);
  EXPECT_TRUE(find("loop").IsSymbolicLink);
  // Attributes describe the link's target, here a plain file, while the flag describes the entry
  // itself. A dangling link is still listed, with the flag set.
  EXPECT_EQ(find("filelink").Attributes, 0u);
  EXPECT_TRUE(find("filelink").IsSymbolicLink);
  EXPECT_TRUE(find("dangling").IsSymbolicLink);
  EXPECT_EQ(find(".zip").Attributes, Host::faHidden);

  // Matching is case-sensitive, so "Z.ZIP" stays out, and the star may stand for nothing, so
  // ".zip" is in. The names are sorted because the listing's order depends on the file system.
  ASSERT_TRUE(Host::ListFolder(dir.Path().string(), "*.zip", entries));
  names.clear();
  for (const auto& e : entries) names.push_back(e.Name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".zip", "b.zip"}));

  EXPECT_FALSE(Host::ListFolder(dir / "missing", "*.*", entries));
  // The vector still held the entries of the previous listing; a failed call must empty it, or a
  // caller would go on with stale names.
  EXPECT_TRUE(entries.empty());
}

TEST(Host, FoldersAreCreatedWithTheirParents) {
  ScratchDir dir;
  EXPECT_EQ(Host::CreateFolder(dir / "one"), 0);
  EXPECT_EQ(Host::CreateFolder(dir / "one"), EEXIST);
  // CreateFolder makes just the last level and returns the errno value, so a missing parent gives
  // ENOENT. ForceFolders below makes the whole chain, accepts a trailing slash and counts an
  // existing folder as success.
  EXPECT_EQ(Host::CreateFolder(dir / "x/y"), ENOENT);
  EXPECT_TRUE(Host::ForceFolders(dir / "a/b/c/"));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(Host::ForceFolders(dir / "a/b"));
  WriteFile(dir / "file", "");
  // A plain file in the middle of the path cannot become a folder, so the call fails instead of
  // replacing it.
  EXPECT_FALSE(Host::ForceFolders(dir / "file/sub"));
  EXPECT_FALSE(Host::ForceFolders(""));
  EXPECT_EQ(Host::CurrentFolder(), fs::current_path().string());
  EXPECT_TRUE(fs::is_directory(Host::ProgramFolder()));
}

TEST(Host, HeldFoldersAreReachedWithoutFollowingLinks) {
  ScratchDir dir;
  ScratchDir outside;
  const std::string base = dir.Path().string();
  fs::create_directories(dir / "real/inner");
  fs::create_directory_symlink(outside.Path(), dir / "link");
  // This link leads back inside the root. It is refused as well: the rule is that no link is
  // followed, wherever it points.
  fs::create_directory_symlink(dir / "real", dir / "real/inner/back");
  WriteFile(dir / "file", "x");
  Host::HeldFolder root;
  ASSERT_EQ(root.OpenRoot(base), 0);
  struct Case {
    std::string folder;
    bool create;
    int error;
    std::string failedAt;  // below base
    std::vector<std::string> created;
  };
  // The walk stops at the first component it cannot enter and names that one, not the full path:
  // "link/deeper" fails at "link". A file in the way gives ENOTDIR when only opening but EEXIST
  // when creating. In the last row "new/./deeper//" makes two folders, and the reported paths keep
  // the "." but drop the trailing slashes.
  const Case cases[] = {
      {"real/inner", false, 0, "", {}},
      {"link", true, ELOOP, "link", {}},
      {"link/deeper", true, ELOOP, "link", {}},
      {"real/inner/back/inner", true, ELOOP, "real/inner/back", {}},
      {"missing/x", false, ENOENT, "missing", {}},
      {"file/x", false, ENOTDIR, "file", {}},
      {"file/x", true, EEXIST, "file", {}},
      {"new/./deeper//", true, 0, "", {"new", "new/./deeper"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Host::HeldFolder held;
    std::vector<std::string> created;
    std::string failedAt;
    // Folders made on the way are reported in the order of their creation, parent first. The
    // failed path is compared only when an error is expected.
    EXPECT_EQ(held.Open(root, base + "/" + c.folder, c.create, &created, failedAt), c.error);
    EXPECT_EQ(held.IsOpen(), c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(failedAt, base + "/" + c.failedAt);
    }
    std::vector<std::string> expected;
    for (const std::string& name : c.created) expected.push_back(base + "/" + name);
    EXPECT_EQ(created, expected);
  }
  // Two of the cases asked for creation at or below the link, so a followed link could have left a
  // folder here.
  EXPECT_TRUE(fs::is_empty(outside.Path()));

  // A root that is itself a link is not followed.
  Host::HeldFolder linkedRoot;
  EXPECT_EQ(linkedRoot.OpenRoot(dir / "link"), ELOOP);
  EXPECT_FALSE(linkedRoot.IsOpen());

  // The folder asked for again is the one already open.
  Host::HeldFolder held;
  std::string failedAt;
  ASSERT_EQ(held.Open(root, base + "/real", false, nullptr, failedAt), 0);
  const int handle = held.Handle();
  EXPECT_EQ(held.Open(root, base + "/real", false, nullptr, failedAt), 0);
  // An equal handle number shows that the second Open kept the folder it had.
  EXPECT_EQ(held.Handle(), handle);
}

TEST(Host, AHeldRootKeepsItsFolderWhenItsNameIsTakenByALink) {
  ScratchDir parent;
  ScratchDir outside;
  fs::create_directories(parent / "target/sub");
  const std::string base = parent / "target";
  Host::HeldFolder root;
  ASSERT_EQ(root.OpenRoot(base), 0);
  Host::HeldFolder shared;
  // The second holder must stand on its own hold of the folder, since the loop below opens through
  // both after the name has changed hands.
  ASSERT_EQ(shared.HoldSameAs(root), 0);
  EXPECT_EQ(shared.Path(), base);
  // Another process moves the folder away and puts a link in its place.
  fs::rename(parent / "target", parent / "moved");
  fs::create_directory_symlink(outside.Path(), parent / "target");
  std::vector<std::string> made;
  // The paths passed in still begin with the old name, which now belongs to the link. They serve
  // to find the part below the root, and the walk itself starts at the held folder. The first pass
  // creates "sub/deeper", the second finds it there.
  for (const Host::HeldFolder* from : {&root, &shared}) {
    Host::HeldFolder held;
    std::string failedAt;
    ASSERT_EQ(held.Open(*from, base + "/sub/deeper", true, &made, failedAt), 0);
    std::string tempName;
    int error = 0;
    const int fd = held.MakeTempFile(".part-", tempName, error);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    // The two holders place different names, so both results can be checked afterwards.
    EXPECT_EQ(held.PlaceFile(fd, tempName, from == &root ? "a" : "b"), 0);
    ::close(fd);
  }
  EXPECT_TRUE(fs::is_empty(outside.Path()));
  EXPECT_EQ(ReadFile(parent / "moved/sub/deeper/a"), "x");
  EXPECT_EQ(ReadFile(parent / "moved/sub/deeper/b"), "x");
  // Folders made below the root go again through it, never through the link.
  fs::create_directory(outside / "sub");
  // The same folders now exist behind the link, empty, so a removal by plain path would succeed on
  // the wrong one and be noticed.
  fs::create_directory(outside / "sub/deeper");
  fs::remove(parent / "moved/sub/deeper/a");
  fs::remove(parent / "moved/sub/deeper/b");
  // The folder had to be emptied first: only an empty one is removed.
  EXPECT_TRUE(root.RemoveEmptyFolder(base + "/sub/deeper"));
  EXPECT_FALSE(fs::exists(parent / "moved/sub/deeper"));
  EXPECT_TRUE(fs::exists(outside / "sub/deeper"));
  // A folder that holds something stays.
  EXPECT_FALSE(root.RemoveEmptyFolder(base + "/sub/.."));
  EXPECT_FALSE(root.RemoveEmptyFolder(base));
  EXPECT_TRUE(fs::exists(parent / "moved/sub"));
}

TEST(Host, NewFilesInAHeldFolderAreNamedOnlyWhenPlaced) {
  ScratchDir dir;
  const std::string base = dir.Path().string();
  fs::create_directories(dir / "real/inner");
  WriteFile(dir / "real/readonly", "kept");
  ::chmod((dir / "real/readonly").c_str(), 0444);
  Host::HeldFolder root;
  ASSERT_EQ(root.OpenRoot(base), 0);
  Host::HeldFolder held;
  std::string failedAt;
  ASSERT_EQ(held.Open(root, base + "/real", false, nullptr, failedAt), 0);
  // Unnamed where the file system allows it, as here; named (and tracked
  // while it has its name) where it does not, as the tests can ask for.
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    // The variable is cleared at the end of each pass, so the setting does not reach later tests
    // in the same process.
    if (named) ::setenv("BRINDLEWAY_TEST_NAMED_TEMP_FILES", "1", 1);
    std::string name;
    int error = 0;
    const int fd = held.MakeTempFile(".part-", name, error);
    ASSERT_GE(fd, 0) << Host::ErrorText(error);
    // An unnamed file returns an empty name, and PlaceFile takes that name along with the
    // descriptor. Callers must pass on what they got and not treat an empty name as failure; the
    // descriptor tells that.
    EXPECT_EQ(name.empty(), !named);
    if (named) {
      EXPECT_EQ(name.rfind(base + "/real/.part-", 0), 0u) << name;
    }
    EXPECT_EQ(Host::TrackedTempFileCount(), named ? 1 : 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    EXPECT_TRUE(held.HoldsFile("readonly"));
    // HoldsFile is false for a folder of that name, so it cannot be used to ask whether a name is
    // free.
    EXPECT_FALSE(held.HoldsFile("inner"));
    EXPECT_EQ(held.PlaceFile(fd, name, "inner"), EISDIR) << "a folder is never replaced";
    EXPECT_EQ(held.PlaceFile(fd, name, "readonly"), EACCES) << "nor a read-only file";
    EXPECT_EQ(ReadFile(dir / "real/readonly"), "kept");
    // The two refusals above used up neither the descriptor nor the temporary name, so the same
    // file can still be placed under another name.
    EXPECT_EQ(held.PlaceFile(fd, name, "fresh"), 0);
    ::close(fd);
    EXPECT_EQ(ReadFile(dir / "real/fresh"), "new");
    // Once placed, the file is no longer tracked as temporary, in either mode; otherwise it would
    // still count as one under its final name.
    EXPECT_EQ(Host::TrackedTempFileCount(), 0);
    // Over a file that is there.
    WriteFile(dir / "real/fresh", "old");
    const int again = held.MakeTempFile(".part-", name, error);
    ASSERT_GE(again, 0);
    ASSERT_EQ(::write(again, "newer", 5), 5);
    EXPECT_EQ(held.PlaceFile(again, name, "fresh"), 0);
    ::close(again);
    EXPECT_EQ(ReadFile(dir / "real/fresh"), "newer");
    EXPECT_EQ(Host::TrackedTempFileCount(), 0);
    ::unsetenv("BRINDLEWAY_TEST_NAMED_TEMP_FILES");
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir / "real")) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // No name beginning with ".part-" may remain from either pass.
  EXPECT_EQ(left, (std::vector<std::string>{"fresh", "inner", "readonly"}));

  // A copy is finished through its handle before it takes its name; a link
  // replaces a file of its name, never what it points to.
  WriteFile(dir / "source", "copied");
  bool finished = false;
  // The callback receives the open handle of the copy, which is the moment to set its mode or
  // date.
  EXPECT_TRUE(held.CopyFileInto(dir / "source", "copy", [&finished](int handle) { finished = ::fchmod(handle, 0600) == 0; }));
  EXPECT_TRUE(finished);
  EXPECT_EQ(ReadFile(dir / "real/copy"), "copied");
  EXPECT_FALSE(held.CopyFileInto(dir / "source", "readonly", nullptr));
  // The first argument is the text the link will hold, the second the name it takes in the held
  // folder. "copy" was a regular file until now.
  EXPECT_EQ(held.ReplaceWithSymbolicLink("inner", "copy"), 0);
  EXPECT_TRUE(fs::is_symlink(dir / "real/copy"));
  // As with PlaceFile, a folder is not replaced, and the call reports EISDIR.
  EXPECT_EQ(held.ReplaceWithSymbolicLink("elsewhere", "inner"), EISDIR);
  EXPECT_TRUE(fs::is_directory(dir / "real/inner"));
}

TEST(Host, CopyReplacesAtomicallyAndRespectsReadOnlyTargets) {
  ScratchDir dir;
  // 3145745 bytes: the odd 17 at the end make the last part of a copy done in round blocks a short
  // one.
  const std::string big(3 * 1024 * 1024 + 17, 'q');
  WriteFile(dir / "src", big);
  WriteFile(dir / "old", "old content");

  EXPECT_TRUE(Host::CopyFile(dir / "src", dir / "new", false));
  EXPECT_EQ(ReadFile(dir / "new"), big);

  // With true as the third argument an existing target is a failure and stays as it was; with
  // false it is replaced.
  EXPECT_FALSE(Host::CopyFile(dir / "src", dir / "old", true));
  EXPECT_EQ(ReadFile(dir / "old"), "old content");
  EXPECT_TRUE(Host::CopyFile(dir / "src", dir / "old", false));
  EXPECT_EQ(ReadFile(dir / "old"), big);

  // No write bit: never replaced, even when running as root.
  WriteFile(dir / "ro", "keep me");
  ::chmod((dir / "ro").c_str(), 0444);
  const time_t before = MTimeOf(dir / "ro");
  EXPECT_FALSE(Host::CopyFile(dir / "src", dir / "ro", false));
  EXPECT_EQ(ReadFile(dir / "ro"), "keep me");
  EXPECT_EQ(ModeOf(dir / "ro"), 0444u);
  // Content, mode and time together show that the target was not rewritten, nor replaced by an
  // equal file.
  EXPECT_EQ(MTimeOf(dir / "ro"), before);

  // A missing source, a folder as source or target: nothing changes, nothing is left behind.
  EXPECT_FALSE(Host::CopyFile(dir / "missing", dir / "old", false));
  fs::create_directory(dir / "folder");
  EXPECT_FALSE(Host::CopyFile(dir / "folder", dir / "x", false));
  EXPECT_FALSE(Host::CopyFile(dir / "src", dir / "folder", false));
  EXPECT_FALSE(Host::CopyFile(dir / "src", dir / "nofolder/x", false));
  EXPECT_EQ(ReadFile(dir / "old"), big);

  // A link as target is replaced by a file; what it pointed to stays.
  WriteFile(dir / "pointee", "outside");
  fs::create_symlink(dir / "pointee", dir / "link");
  EXPECT_TRUE(Host::CopyFile(dir / "src", dir / "link", false));
  // The new file takes over the link's own name; writing through the link would have changed the
  // file it points to.
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(ReadFile(dir / "pointee"), "outside");

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  // Neither a temporary file nor the "x" of the failed copy is in the list.
  EXPECT_EQ(names, (std::vector<std::string>{"folder", "link", "new", "old", "pointee", "ro", "src"}));
}

TEST(Host, DosDateTimeIsLocalTimeAndFoldersAreDatedOnlyThroughTheirHandle) {
  ScratchDir dir;
  WriteFile(dir / "f", "x");
  // 2008-07-15 13:45:30 local time.
  const uint32_t date = ((2008 - 1980) << 9) | (7 << 5) | 15;
  // Date and time are packed in 16 bits each: year since 1980, month and day, then hour, minute
  // and seconds halved. This moment gives 0x38EF and 0x6DAF, joined with the date in the high
  // half. The seconds are even because the format cannot hold an odd value.
  const uint32_t time = (13 << 11) | (45 << 5) | (30 / 2);
  ASSERT_EQ(Host::SetDosDateTime(dir / "f", (date << 16) | time), 0);
  const time_t t = MTimeOf(dir / "f");
  struct tm local {};
  ::localtime_r(&t, &local);
  // struct tm counts years from 1900 and months from 0, so 2008 is 108 and July is 6.
  EXPECT_EQ(local.tm_year, 108);
  EXPECT_EQ(local.tm_mon, 6);
  EXPECT_EQ(local.tm_mday, 15);
  EXPECT_EQ(local.tm_hour, 13);
  EXPECT_EQ(local.tm_min, 45);
  EXPECT_EQ(local.tm_sec, 30);

  const time_t kept = MTimeOf(dir / "f");
  // Invalid dates (month 0, 30 February, hour 24) leave the file untouched.
  for (uint32_t bad : {(((28u << 9) | (0u << 5) | 1u) << 16), (((28u << 9) | (2u << 5) | 30u) << 16),
                       (((28u << 9) | (1u << 5) | 1u) << 16) | (24u << 11)}) {
    // The values must be checked before conversion: mktime would quietly turn 30 February into a
    // day in March and hour 24 into the next day.
    EXPECT_NE(Host::SetDosDateTime(dir / "f", bad), 0);
    EXPECT_EQ(MTimeOf(dir / "f"), kept);
  }
  fs::create_directory(dir / "d");
  const time_t folderTime = MTimeOf(dir / "d");
  // Asked by path, a folder is refused and keeps its time; the held handle further down is the way
  // to date it.
  EXPECT_NE(Host::SetDosDateTime(dir / "d", (date << 16) | time), 0);
  EXPECT_EQ(MTimeOf(dir / "d"), folderTime);
  EXPECT_EQ(Host::SetDosDateTime(dir / "missing", (date << 16) | time), ENOENT);
  // A folder held open is dated through its handle.
  Host::HeldFolder held;
  std::string failedAt;
  Host::HeldFolder root;
  ASSERT_EQ(root.OpenRoot(dir.Path().string()), 0);
  ASSERT_EQ(held.Open(root, dir / "d", false, nullptr, failedAt), 0);
  ASSERT_EQ(held.SetDosDateTime((date << 16) | time), 0);
  // The same packed value gives the folder exactly the time the file received.
  EXPECT_EQ(MTimeOf(dir / "d"), t);
  EXPECT_NE(held.SetDosDateTime(((28u << 9) | (2u << 5) | 30u) << 16), 0);
  EXPECT_EQ(MTimeOf(dir / "d"), t);
}

TEST(Host, AttributesMapToPermissionBits) {
  ScratchDir dir;
  struct Case {
    const char* what;
    bool folder;
    mode_t before;
    uint32_t attributes;
    mode_t after;
  };
  // The high 16 bits carry a Unix mode and the low ones DOS attributes. With a mode present, its
  // nine permission bits are applied, and a folder keeps rwx for its owner: 0500 becomes 0700.
  // Without one, read-only (0x01) takes the write bits from a file, 0664 to 0444, and leaves a
  // folder alone.
  const Case cases[] = {
      {"unix mode applied", false, 0644, 0100755u << 16, 0755},
      {"setuid, setgid and sticky dropped", false, 0644, (0107777u << 16) | 0x20, 0777},
      {"dos read-only drops write bits", false, 0664, 0x21, 0444},
      {"dos without read-only keeps the mode", false, 0640, 0x20, 0640},
      {"hidden and system ignored", false, 0600, 0x06, 0600},
      {"folder keeps owner rwx under unix mode", true, 0755, 040500u << 16, 0700},
      {"folder with dos read-only unchanged", true, 0750, 0x11, 0750},
      {"folder mode otherwise applied", true, 0700, 040755u << 16, 0755},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a new item, so no mode is carried over. The starting mode is set by chmod
    // because the umask would trim one given at creation.
    const std::string path = dir / ("item" + std::to_string(n++));
    if (c.folder)
      fs::create_directory(path);
    else
      WriteFile(path, "x");
    ::chmod(path.c_str(), c.before);
    EXPECT_EQ(Host::SetAttributes(path, c.attributes), 0) << c.what;
    EXPECT_EQ(ModeOf(path), c.after) << c.what;
  }
  EXPECT_EQ(Host::SetAttributes(dir / "missing", 0x01), ENOENT);
}

TEST(Host, TempFilesAreUniqueAndBeginWithThePrefix) {
  ScratchDir dir;
  const std::string a = Host::MakeTempFileName(dir.Path().string(), "VMS", true);
  // The trailing slash must make no difference to the folder the file lands in.
  const std::string b = Host::MakeTempFileName(dir.Path().string() + "/", "VMS", true);
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).parent_path(), dir.Path());
  EXPECT_EQ(fs::path(b).parent_path(), dir.Path());
  EXPECT_EQ(fs::path(a).filename().string().rfind("VMS", 0), 0u);
  EXPECT_TRUE(fs::is_regular_file(a));
  EXPECT_EQ(fs::file_size(a), 0u);
  // With true the file is created empty, which reserves its name; with false only a name is
  // returned and nothing exists under it yet.
  const std::string c = Host::MakeTempFileName(dir.Path().string(), "VMS", false);
  EXPECT_FALSE(fs::exists(c));
  EXPECT_TRUE(Host::MakeTempFileName(dir / "missing", "VMS", true).empty());

  const char* old = std::getenv("TMPDIR");
  // The value is copied before the variable is changed, because setenv may invalidate the pointer
  // getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", (dir.Path().string() + "//").c_str(), 1);
  // Trailing slashes are cut from the variable's value, and without the variable the folder is
  // /tmp.
  EXPECT_EQ(Host::TempFolder(), dir.Path().string());
  ::unsetenv("TMPDIR");
  EXPECT_EQ(Host::TempFolder(), "/tmp");
  if (old) ::setenv("TMPDIR", saved.c_str(), 1);

  EXPECT_TRUE(Host::DeleteFile(a));
  // Deleting a file that is already gone is reported as a failure.
  EXPECT_FALSE(Host::DeleteFile(a));
  EXPECT_FALSE(Host::IsRemovable(b));
  EXPECT_GE(Host::FreeSpace(dir.Path().string()), 0);
  EXPECT_EQ(Host::FreeSpace(dir / "missing"), -1);
}

TEST(Host, FlushAcceptsOpenHandlesOnly) {
  // Standard output may be a terminal or a pipe, where fsync itself fails with EINVAL; the call is
  // still expected to return 0.
  EXPECT_EQ(Host::FlushHandle(STDOUT_FILENO), 0);
  EXPECT_EQ(Host::FlushHandle(-1), EBADF);
}

TEST(Host, TextFoldingIsAsciiOnly) {
  EXPECT_EQ(Host::CompareText("abc", "ABC"), 0);
  EXPECT_LT(Host::CompareText("abc", "abd"), 0);
  EXPECT_GT(Host::CompareText("b", "A"), 0);
  // When one text is the beginning of the other, the shorter one sorts first.
  EXPECT_LT(Host::CompareText("ab", "abc"), 0);
  EXPECT_TRUE(Host::SameText("D:\\In\\A.ZIP", "d:\\in\\a.zip"));
  EXPECT_FALSE(Host::SameText("\xC3\xA9", "\xC3\x89"));  // é and É differ beyond ASCII
  // Bytes above 0x7F pass through unchanged, and folding goes on after them: the final z is still
  // raised.
  EXPECT_EQ(Host::UpperCase("a.zip-\xC3\xA9z"), "A.ZIP-\xC3\xA9Z");
  // 0x61 is less than 0xE9 as unsigned bytes; as signed ones 0xE9 would be -23 and the order would
  // turn round.
  EXPECT_LT(Host::CompareText("a", "\xE9"), 0);  // bytes compare unsigned
}

TEST(Host, CodePage437ToUtf8) {
  struct Case {
    std::string oem;
    std::string utf8;
  };
  // The result can be longer than the input: five bytes become ten in the second row and three
  // become nine in the third. The zero byte needs an explicit length, since a string built from
  // the bare literal would be empty.
  const Case cases[] = {
      {"plain/Name.txt", "plain/Name.txt"},
      {"\x80\x81\x9B\xE1\xFF", "\xC3\x87\xC3\xBC\xC2\xA2\xC3\x9F\xC2\xA0"},
      {"\xB0\xDB\xEC", "\xE2\x96\x91\xE2\x96\x88\xE2\x88\x9E"},
      {std::string("\x00", 1), std::string("\x00", 1)},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_TRUE(Host::OemToHostText(c.oem, text)) << c.utf8;
    EXPECT_EQ(text, c.utf8);
  }
}

TEST(Host, CriticalSectionIsRecursiveAndThreadsAreNoticed) {
  Host::TCriticalSection section;
  section.Enter();
  // The second Enter by the same thread would block forever on a lock that is not recursive. Each
  // Enter needs its own Leave.
  section.Enter();
  section.Leave();
  section.Leave();
  std::thread worker([] { EXPECT_TRUE(Host::IsMultiThread()); });
  worker.join();
  // The answer stays true after the worker has ended: it tells that a second thread was started,
  // not that one is running now.
  EXPECT_TRUE(Host::IsMultiThread());
}

TEST(Host, OkCancelWithoutTerminalIsCancel) {
  // On a terminal the question would wait for someone to answer, so the test is skipped there.
  if (::isatty(STDIN_FILENO)) GTEST_SKIP() << "standard input is a terminal";
  EXPECT_FALSE(Host::AskOkCancel("Insert disk", "Title"));
}

TEST(Host, NowTextHasDateAndTime) {
  const std::string now = Host::NowText();
  // Only the shape can be checked, as the time moves on: a text like "2008-07-15 13:45:30" has 19
  // characters, with the first dash at index 4 and the first colon at 13.
  EXPECT_EQ(now.size(), 19u);
  EXPECT_EQ(now[4], '-');
  EXPECT_EQ(now[13], ':');
}
