/*
 * Runs the file operations on real files in a scratch folder and checks the name functions against
 * tables. Failure shows in different ways: CreateDirectoryPath and FlushFile throw with a system
 * error code, CopyFileTo returns false, and the functions that set dates and attributes return
 * non-zero. Host supplies what differs between systems, such as the expected codes. Steps within a
 * test build on one another, as when a copied file is made read-only and must then resist
 * replacement.
 */
#include "engine/util/FileOps.h"
#include "engine/util/PadLock.h"
#include "engine/util/SplitPartNames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Errors.h"
#include "platform/Host.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;
using bwtest::ReadFile;
using bwtest::ScratchDir;
using bwtest::WriteFile;

TEST(Paths, DirectoryPathPrefixes) {
  using V = std::vector<std::string>;
  // The first entry already contains server and share, as a share is not a folder that could be
  // created.
  EXPECT_EQ(DirectoryPathPrefixes("\\\\server\\share\\a\\b", '\\'), (V{"\\\\server\\share\\a", "\\\\server\\share\\a\\b"}));
  EXPECT_EQ(DirectoryPathPrefixes("C:\\x\\y", '\\'), (V{"C:\\x", "C:\\x\\y"}));
  EXPECT_EQ(DirectoryPathPrefixes("C:\\x", '\\'), (V{"C:\\x"}));
  EXPECT_EQ(DirectoryPathPrefixes("/a/b/c", '/'), (V{"/a", "/a/b", "/a/b/c"}));
  EXPECT_EQ(DirectoryPathPrefixes("/a/b/", '/'), (V{"/a", "/a/b", "/a/b/"}));
  EXPECT_EQ(DirectoryPathPrefixes("a/b", '/'), (V{"a", "a/b"}));
}

TEST(Files, CreateDirectoryPath) {
  ScratchDir dir;
  CreateDirectoryPath(dir / "a/b/c");
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  CreateDirectoryPath(dir / "a/b/c");  // already there
  // The trailing slash must not lead to an attempt to make a folder with an empty name.
  CreateDirectoryPath(dir / "a/x/");
  EXPECT_TRUE(fs::is_directory(dir / "a/x"));
  WriteFile(dir / "file", "x");
  try {
    // The failing part is "file", not "sub": the error arises at the first prefix that exists but
    // is no folder.
    CreateDirectoryPath(dir / "file/sub");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, Host::ErrorNameTaken);  // the prefix "file" is not a folder and cannot be made
  }
  try {
    CreateDirectoryPath(dir / "file");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, Host::ErrorNameTaken);
  }
  EXPECT_TRUE(IsExistingDirectory(dir.Path().string()));
  EXPECT_FALSE(IsExistingDirectory(dir / "file"));
  EXPECT_FALSE(IsExistingDirectory(dir / "missing"));
  if (Host::WindowsStylePaths) return;  // "*" and "?" are no name characters on Windows
  // "*" and "?" are plain characters of host names, never wildcards.
  fs::create_directory(dir / "st*r");
  fs::create_directory(dir / "stXr");
  EXPECT_TRUE(IsExistingDirectory(dir / "st*r"));
  // No folder has this literal name, so the answer must be false.
  EXPECT_FALSE(IsExistingDirectory(dir / "st?r2"));
  EXPECT_FALSE(IsExistingDirectory(dir / "s*"));
}

TEST(Files, SizesCopiesDatesAttributes) {
  ScratchDir dir;
  WriteFile(dir / "src", "hello");
  EXPECT_EQ(FileSizeOf(dir / "src"), 5);
  // A missing file gives -1, which keeps it apart from an empty file of size 0.
  EXPECT_EQ(FileSizeOf(dir / "missing"), -1);
  EXPECT_TRUE(CopyFileTo(dir / "src", dir / "dst", false));
  EXPECT_FALSE(CopyFileTo(dir / "src", dir / "dst", true));
  EXPECT_EQ(ReadFile(dir / "dst"), "hello");
  // Seconds are stored in steps of two, so the final 3 means 6 seconds; an odd second could not be
  // expressed. The date part is 0x2A43, the time part 0x20A3.
  const uint32_t stamp = ((((2001 - 1980) << 9) | (2 << 5) | 3) << 16) | (4 << 11) | (5 << 5) | 3;
  EXPECT_EQ(SetFileDosDateTime(dir / "dst", stamp), 0);
  EXPECT_NE(SetFileDosDateTime(dir / "missing", stamp), 0);
  EXPECT_EQ(SetFileAttributesTo(dir / "dst", 0x01), 0);
  struct stat st;
  // ASSERT ends the test if stat fails, because st would then hold no meaningful mode.
  ASSERT_EQ(::stat((dir / "dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_NE(SetFileAttributesTo(dir / "missing", 0), 0);
  // A read-only target is not replaced.
  EXPECT_FALSE(CopyFileTo(dir / "src", dir / "dst", false));
}

TEST(Files, FlushFileRaisesOnABadHandle) {
  EXPECT_NO_THROW(FlushFile(STDOUT_FILENO));
  try {
    FlushFile(-1);
    FAIL() << "no error";
  } catch (const EOSError& e) {
    // The raised code is the host's own, so the same bad handle gives a different number on
    // Windows.
    EXPECT_EQ(e.ErrorCode, Host::WindowsStylePaths ? 6 /* ERROR_INVALID_HANDLE */ : EBADF);
  }
}

TEST(Files, TempFileNames) {
  ScratchDir dir;
  // With true the file is created at once, which reserves the name; with false, as at the end of
  // this test, only a name is returned and nothing is left on disk.
  const std::string name = CreateTempFileName(dir.Path().string(), true);
  EXPECT_EQ(fs::path(name).parent_path(), dir.Path());
  EXPECT_EQ(fs::path(name).filename().string().substr(0, 3), "VMS");
  EXPECT_TRUE(fs::exists(name));
  const std::string other = CreateTempFileName(dir / "missing", true);
  EXPECT_EQ(fs::path(other).parent_path().string(), Host::TempFolder());
  EXPECT_EQ(fs::path(other).filename().string().substr(0, 3), "VMS");
  EXPECT_TRUE(fs::exists(other));
  fs::remove(other);
  const std::string unmade = CreateTempFileName("", false);
  EXPECT_FALSE(unmade.empty());
  EXPECT_FALSE(fs::exists(unmade));
}

TEST(SplitSets, SpanFileNames) {
  // The image number counts from 0 while file names count from 1, so image 98 is "z99" and image
  // 99 wraps to "z00".
  struct { const char* in; uint16_t image; const char* out; } cases[] = {
      {"set.zip", 0, "set.z01"}, {"set.zip", 1, "set.z02"}, {"set.zip", 98, "set.z99"}, {"set.zip", 99, "set.z00"},
      {"set", 4, "set.05"}, {"set.", 4, "set.05"}, {"/data/v1.0/set.ZIP", 0, "/data/v1.0/set.Z01"},
      {"/data/v1.0/set", 0, "/data/v1.0/set.01"}, {"C:\\a.b\\set", 9, "C:\\a.b\\set.10"}, {"set.zip", 65535, "set.z36"},
  };
  for (const auto& c : cases) {
    // MakeSpanFileName rewrites its argument in place, so it works on a copy and the table stays
    // usable for the failure message.
    std::string name = c.in;
    MakeSpanFileName(name, c.image);
    EXPECT_EQ(name, c.out) << c.in << " " << c.image;
  }
  // Neither a floppy letter nor a mount folder makes a path removable; the answer is false for
  // both.
  EXPECT_FALSE(IsRemovableDrive("A:\\set.zip"));
  EXPECT_FALSE(IsRemovableDrive("/media/floppy/set.zip"));
}

TEST(Lock, CountsOnlyWithThreads) {
  TAbPadLock lock;
  if (!Host::IsMultiThread()) {
    lock.SetLocked(true);
    EXPECT_EQ(lock.Count(), 0);
    lock.SetLocked(false);
    EXPECT_EQ(lock.Count(), 0);
  }
  // The thread is joined before the lock is used again, so the counts below are changed by this
  // thread alone.
  std::thread([] { EXPECT_TRUE(Host::IsMultiThread()); }).join();  // stays true afterwards
  lock.SetLocked(true);
  lock.SetLocked(true);
  EXPECT_EQ(lock.Count(), 2);
  EXPECT_TRUE(lock.GetLocked());
  lock.SetLocked(false);
  lock.SetLocked(false);
  // One release too many must leave the count at 0, so that a later lock and release still pair
  // up.
  lock.SetLocked(false);  // at count 0 nothing happens
  EXPECT_EQ(lock.Count(), 0);
}
