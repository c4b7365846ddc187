// CRC-32, percentages, Windows-rule path and wildcard functions, and the file
// operations of extraction on real files.
#include "engine/util/FileOps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Errors.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;
using bwtest::ReadFile;
using bwtest::ScratchDir;
using bwtest::WriteFile;

namespace {

// Folds bytes one at a time into the raw CRC register and returns it without the final inversion,
// so a result can be passed on as the next start value. Callers that want the published CRC start
// at 0xFFFFFFFF and invert the result themselves.
uint32_t BytewiseCrc(const std::string& data, uint32_t crc = 0xFFFFFFFFu) {
  for (unsigned char b : data) crc = UpdateCrc32Byte(b, crc);
  return crc;
}

// The matching rules written out literally (exponential; small inputs only).
bool ReferenceMatch(const std::string& text, size_t i, const std::string& mask, size_t j) {
  // A used-up mask matches only when the text is used up too, so "AB" does not match "ABC".
  if (j >= mask.size()) return i >= text.size();
  if (mask[j] == '*') {
    if (j + 1 == mask.size()) return true;
    // k includes text.size(), so the star may take nothing, part of the rest or all of it; the
    // mask after the star is tried from each of these places.
    for (size_t k = i; k <= text.size(); ++k)
      if (ReferenceMatch(text, k, mask, j + 1)) return true;
    return false;
  }
  // Must come before text[i] is read. It also makes "?" demand a character: "AB" fails against
  // "AB?".
  if (i >= text.size()) return false;
  return (mask[j] == '?' || mask[j] == text[i]) && ReferenceMatch(text, i + 1, mask, j + 1);
}

}  // namespace

TEST(Crc32, TableAndKnownValues) {
  EXPECT_EQ(Crc32Table[0], 0u);
  EXPECT_EQ(Crc32Table[1], 0x77073096u);
  EXPECT_EQ(Crc32Table[255], 0x2D02EF8Du);
  uint32_t crc = 0xFFFFFFFFu;
  UpdateCrc32Buffer(crc, "abc", 3);
  EXPECT_EQ(~crc, 0x352441C2u);
  crc = 0xFFFFFFFFu;
  UpdateCrc32Block(crc, "123456789", 9);
  EXPECT_EQ(~crc, 0xCBF43926u);
  EXPECT_EQ(~BytewiseCrc("abc"), 0x352441C2u);
}

TEST(Crc32, BlockAgreesWithTheByteStepOnEveryLengthAndAlignment) {
  // A fixed seed gives the same bytes on each run, so the offset and length printed by a failure
  // can be reproduced.
  std::mt19937 random(7);
  std::string data(70000, '\0');
  for (char& c : data) c = static_cast<char>(random());
  // Nine neighbouring offsets cover every start address modulo 8. The lengths sit on and beside 8,
  // 16, 64, 80 and 128, where code working in chunks changes over to its tail; the longest piece
  // ends at 8 + 69990 = 69998, still inside data.
  for (size_t offset = 0; offset < 9; ++offset) {
    for (size_t length : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{15}, size_t{16}, size_t{17},
                          size_t{63}, size_t{64}, size_t{65}, size_t{79}, size_t{80}, size_t{127}, size_t{128}, size_t{129}, size_t{255}, size_t{1000}, size_t{4099},
                          size_t{65535}, size_t{69990}}) {
      const std::string piece = data.substr(offset, length);
      // The start value differs per offset, for example 0x2468ACF0 at offset 1, so a routine that
      // ignored the register passed in and began from a constant would fail.
      const uint32_t start = 0x12345678u * static_cast<uint32_t>(offset + 1);
      uint32_t crc = start;
      UpdateCrc32Block(crc, data.data() + offset, length);
      EXPECT_EQ(crc, BytewiseCrc(piece, start)) << offset << " " << length;
      // The portable version is called directly, so it is compared even if the block function
      // takes another route on this machine.
      uint32_t portable = start;
      AbDetail::UpdateCrc32Portable(portable, data.data() + offset, length);
      EXPECT_EQ(portable, crc) << offset << " " << length;
      // UpdateCrc32Buffer gets a 16-bit length here; 69990 would be cut to 69990 - 65536 = 4454
      // and give the CRC of a shorter piece.
      if (length <= 65535) {
        uint32_t small = start;
        UpdateCrc32Buffer(small, data.data() + offset, static_cast<uint16_t>(length));
        EXPECT_EQ(small, crc);
      }
    }
  }
}

// The percentage is rounded down, so 2 of 3 gives 66, and 100 appears only once done reaches
// total. A zero or negative total gives 0, as does negative progress. 0x7FFFFF00 of 0x7FFFFFFF
// must give 99 although done * 100 does not fit in 32 bits.
TEST(Percent, ScalingAndBounds) {
  struct Case { int32_t done, total; uint8_t expected; };
  const Case cases[] = {
      {5, 0, 0}, {7, 7, 100}, {8, 7, 100}, {1, 3, 33}, {2, 3, 66}, {0, 5, 0}, {-5, 10, 0},
      {20000000, 40000000, 50}, {5, -1, 0}, {0x7FFFFF00, 0x7FFFFFFF, 99}, {16383999, 16384000, 99},
  };
  for (const Case& c : cases) EXPECT_EQ(PercentOf(c.done, c.total), c.expected) << c.done << "/" << c.total;
}

TEST(Paths, WindowsRules) {
  std::string path = "a/b\\c/";
  SlashesToBackslashes(path);
  EXPECT_EQ(path, "a\\b\\c\\");

  // Only a backslash counts as the ending, so "dir/" still gets one. Texts of up to two characters
  // come back unchanged, which keeps "C:" from turning into the root of the drive.
  struct { const char* in; const char* out; } trailing[] = {
      {"", ""}, {"C:", "C:"}, {"C:\\dir\\", "C:\\dir\\"}, {"C:\\dir", "C:\\dir\\"}, {"dir/", "dir/\\"},
  };
  for (const auto& c : trailing) EXPECT_EQ(AddTrailingBackslash(c.in), c.out) << c.in;
  // The explicit length keeps the NUL as a second character; a plain literal would stop at "x" and
  // test a one-character text instead.
  EXPECT_EQ(AddTrailingBackslash(std::string("x\0", 2)), std::string("x\0", 2));

  // Kind 2 is a path with a drive or server, 1 one with a slash of either sort, 0 a bare name. The
  // drive test wins: "C:x" has no slash and still gives 2.
  struct { const char* in; int kind; } kinds[] = {
      {"\\\\server\\share\\x", 2}, {"C:x", 2}, {"dir/x", 1}, {"dir\\x", 1}, {"x", 0}, {"", 0}, {"\\x", 1},
  };
  for (const auto& c : kinds) EXPECT_EQ(GetPathKind(c.in), c.kind) << c.in;

  // The result counts the characters before the nth backslash, with n starting at 1. With too few
  // backslashes it is the whole length: the third in "a\bc\d" gives 6.
  EXPECT_EQ(NthBackslashPosition("a\\bc\\d", 1), 1);
  EXPECT_EQ(NthBackslashPosition("a\\bc\\d", 2), 4);
  EXPECT_EQ(NthBackslashPosition("a\\bc\\d", 3), 6);
  EXPECT_EQ(NthBackslashPosition("", 1), 0);
}

// A server and share together take the place of the drive. The folder part loses the backslash
// after the drive but keeps its last one, and forward slashes come out as backslashes.
TEST(Paths, SplitPath) {
  struct { const char* in; const char* drive; const char* dir; const char* name; } cases[] = {
      {"C:\\dir\\sub\\file.txt", "C:", "dir\\sub\\", "file.txt"},
      {"C:/dir/file.txt", "C:", "dir\\", "file.txt"},
      {"C:file.txt", "C:", "", "file.txt"},
      {"\\\\server\\share\\dir\\file.txt", "\\\\server\\share", "dir\\", "file.txt"},
      {"\\\\server\\share\\file.txt", "\\\\server\\share", "", "file.txt"},
      {"dir\\file.txt", "keep", "dir\\", "file.txt"},
      {"file.txt", "keep", "", "file.txt"},
      {"dir\\", "keep", "dir\\", ""},
  };
  for (const auto& c : cases) {
    // The drive starts with a marker because SplitPath leaves it untouched when the path has none:
    // "dir\file.txt" must still give "keep".
    std::string drive = "keep", dir, name;
    SplitPath(c.in, drive, dir, name);
    EXPECT_EQ(drive, c.drive) << c.in;
    EXPECT_EQ(dir, c.dir) << c.in;
    EXPECT_EQ(name, c.name) << c.in;
  }
}

// Two results differ from plain star matching: "*.*" accepts "README", which has no dot, and an
// empty text matches only an empty mask, not "*". Case counts here, so "abc" does not match "ABC".
TEST(Wildcards, MatchWildcard) {
  struct { const char* text; const char* mask; bool match; } cases[] = {
      {"README", "*.*", true}, {"A.B.C", "*.*", true}, {"", "*", false}, {"", "*.*", false}, {"", "", true},
      {"ABC", "A*B*C", true}, {"AXBC", "A*B*C", true}, {"AXBYC", "A*B*C", true}, {"ACB", "A*B*C", false},
      {"AB", "AB?", false}, {"ABC", "AB?", true}, {"ABCD", "AB?", false}, {"X", "", false},
      {"ABC", "ABC", true}, {"ABC", "ABD", false}, {"AB", "ABC", false}, {"ABC", "AB", false},
      {"A", "A*", true}, {"ABC", "*C", true}, {"ABC", "*B", false}, {"A.TXT", "*.TXT", true},
      {"README", "*.", false}, {"ABC", "A**C", true}, {"ABC", "?*?*?", true}, {"AB", "?*?*?", false},
      {"abc", "ABC", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchWildcard(c.text, 1, c.mask, 1), c.match) << c.text << " ~ " << c.mask;
  // From other positions: the empty mask matches one past the end only.
  EXPECT_TRUE(MatchWildcard("XYZ", 4, "", 1));
  // Positions start at 1, so 3 still leaves "Z" unmatched, while 4 stands past the end.
  EXPECT_FALSE(MatchWildcard("XYZ", 3, "", 1));
  // The mask is read from its own position too: "*Z" from 2 is just "Z", which cannot match the
  // "YZ" left of the text.
  EXPECT_TRUE(MatchWildcard("XYZ", 2, "*Z", 2) == false);
  EXPECT_TRUE(MatchWildcard("XYZ", 2, "XYZ", 2));
  // Agrees with the rules written out literally on many small cases.
  std::mt19937 random(11);
  for (int n = 0; n < 20000; ++n) {
    std::string text, mask;
    for (int k = random() % 7; k > 0; --k) text += "AB"[random() % 2];
    for (int k = 1 + random() % 6; k > 0; --k) mask += "AB?*"[random() % 4];
    // Empty texts are skipped because the literal rules let a star match nothing, while
    // MatchWildcard refuses "*" on an empty text. The random masks hold no dot, so the special
    // "*.*" case cannot arise.
    if (text.empty() || mask == "*") continue;
    ASSERT_EQ(MatchWildcard(text, 1, mask, 1), ReferenceMatch(text, 0, mask, 0)) << text << " ~ " << mask;
  }
  // Many stars against a long name stay fast.
  EXPECT_FALSE(MatchWildcard(std::string(200, 'A'), 1, "*A*A*A*A*A*A*A*A*A*A*A*B", 1));
}

// A spec without a folder matches the name in whatever folder it lies; a spec with one needs the
// folder to match as well, and a star there may span backslashes, as in "a\b". Case is ignored for
// ASCII letters only: byte E9 does not match C9.
TEST(Wildcards, MatchFileSpec) {
  struct { const char* name; const char* spec; bool match; } cases[] = {
      {"dir\\file.txt", "*.txt", true}, {"file.txt", "dir\\*.txt", false}, {"dir\\file.txt", "dir\\*.txt", true},
      {"DIR\\File.TXT", "dir\\*.txt", true}, {"other\\file.txt", "dir\\*.txt", false},
      {"a\\b\\file.txt", "*\\*.txt", true}, {"file.txt", "*.*", true}, {"file", "*.*", true},
      {"file.doc", "*.txt", false}, {"C:file.txt", "C:*.txt", true}, {"\xE9.txt", "\xC9.TXT", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchFileSpec(c.name, c.spec), c.match) << c.name << " ~ " << c.spec;
}

// Prefixes run from the outermost folder inwards, the order in which folders can be created. The
// drive, the server with its share and the leading slash get no entry of their own, since they
// cannot be made. A trailing separator stays on the last entry.
TEST(Paths, DirectoryPathPrefixes) {
  using V = std::vector<std::string>;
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
  CreateDirectoryPath(dir / "a/x/");
  EXPECT_TRUE(fs::is_directory(dir / "a/x"));
  WriteFile(dir / "file", "x");
  // FAIL does not throw; it records the failure and returns from the test, so the handler sees
  // only what CreateDirectoryPath raised.
  try {
    CreateDirectoryPath(dir / "file/sub");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, EEXIST);  // the prefix "file" is not a folder and cannot be made
  }
  try {
    // An existing path counts as done only when it is a folder; a plain file of that name is an
    // error.
    CreateDirectoryPath(dir / "file");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, EEXIST);
  }
  EXPECT_TRUE(IsExistingDirectory(dir.Path().string()));
  EXPECT_FALSE(IsExistingDirectory(dir / "file"));
  EXPECT_FALSE(IsExistingDirectory(dir / "missing"));
  // "*" and "?" are plain characters of host names, never wildcards.
  fs::create_directory(dir / "st*r");
  // This second folder would also fit the pattern "s*", so a search by wildcard would wrongly find
  // something below.
  fs::create_directory(dir / "stXr");
  EXPECT_TRUE(IsExistingDirectory(dir / "st*r"));
  EXPECT_FALSE(IsExistingDirectory(dir / "st?r2"));
  EXPECT_FALSE(IsExistingDirectory(dir / "s*"));
}

TEST(Files, SizesCopiesDatesAttributes) {
  ScratchDir dir;
  WriteFile(dir / "src", "hello");
  EXPECT_EQ(FileSizeOf(dir / "src"), 5);
  EXPECT_EQ(FileSizeOf(dir / "missing"), -1);
  EXPECT_TRUE(CopyFileTo(dir / "src", dir / "dst", false));
  // With true as the last argument an existing target is refused; dst was made by the copy just
  // before.
  EXPECT_FALSE(CopyFileTo(dir / "src", dir / "dst", true));
  EXPECT_EQ(ReadFile(dir / "dst"), "hello");
  // A DOS stamp holds the date in the high 16 bits (years since 1980, month, day) and the time in
  // the low ones, with seconds halved. This one is 2001-02-03 04:05:06, or 0x2A4320A3.
  const uint32_t stamp = ((((2001 - 1980) << 9) | (2 << 5) | 3) << 16) | (4 << 11) | (5 << 5) | 3;
  EXPECT_EQ(SetFileDosDateTime(dir / "dst", stamp), 0);
  EXPECT_NE(SetFileDosDateTime(dir / "missing", stamp), 0);
  // Attribute 0x01 is the DOS read-only bit; on the host it must clear the write permission of
  // owner, group and others, which the mask 0222 tests.
  EXPECT_EQ(SetFileAttributesTo(dir / "dst", 0x01), 0);
  struct stat st;
  ASSERT_EQ(::stat((dir / "dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_NE(SetFileAttributesTo(dir / "missing", 0), 0);
  // A read-only target is not replaced.
  EXPECT_FALSE(CopyFileTo(dir / "src", dir / "dst", false));
}

TEST(Files, FlushFileRaisesOnABadHandle) {
  // Standard output may be a terminal or a pipe rather than a disk file, and flushing it must
  // still raise nothing.
  EXPECT_NO_THROW(FlushFile(STDOUT_FILENO));
  try {
    FlushFile(-1);
    FAIL() << "no error";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, EBADF);
  }
}

TEST(Files, TempFileNames) {
  ScratchDir dir;
  const std::string name = CreateTempFileName(dir.Path().string(), true);
  EXPECT_EQ(fs::path(name).parent_path(), dir.Path());
  EXPECT_EQ(fs::path(name).filename().string().substr(0, 3), "VMS");
  EXPECT_TRUE(fs::exists(name));
  // A folder that does not exist is no error: the file is made in the host's temporary folder
  // instead.
  const std::string other = CreateTempFileName(dir / "missing", true);
  EXPECT_EQ(fs::path(other).parent_path().string(), Host::TempFolder());
  EXPECT_EQ(fs::path(other).filename().string().substr(0, 3), "VMS");
  EXPECT_TRUE(fs::exists(other));
  // This file lies outside the scratch folder, so the test has to delete it itself.
  fs::remove(other);
  const std::string unmade = CreateTempFileName("", false);
  EXPECT_FALSE(unmade.empty());
  EXPECT_FALSE(fs::exists(unmade));
}

TEST(SplitSets, SpanFileNames) {
  // The number shown is image + 1, cut to its last two digits: 99 gives 00, and 65535 gives 65536,
  // so 36. An extension keeps its first letter and case; without one, both digits follow the dot.
  // Dots in folder names such as "v1.0" do not count as an extension.
  struct { const char* in; uint16_t image; const char* out; } cases[] = {
      {"set.zip", 0, "set.z01"}, {"set.zip", 1, "set.z02"}, {"set.zip", 98, "set.z99"}, {"set.zip", 99, "set.z00"},
      {"set", 4, "set.05"}, {"set.", 4, "set.05"}, {"/data/v1.0/set.ZIP", 0, "/data/v1.0/set.Z01"},
      {"/data/v1.0/set", 0, "/data/v1.0/set.01"}, {"C:\\a.b\\set", 9, "C:\\a.b\\set.10"}, {"set.zip", 65535, "set.z36"},
  };
  for (const auto& c : cases) {
    std::string name = c.in;
    MakeSpanFileName(name, c.image);
    EXPECT_EQ(name, c.out) << c.in << " " << c.image;
  }
  EXPECT_FALSE(IsRemovableDrive("A:\\set.zip"));
  EXPECT_FALSE(IsRemovableDrive("/media/floppy/set.zip"));
}

TEST(Lock, CountsOnlyWithThreads) {
  TAbPadLock lock;
  // The flag may already be set when this test starts, for example by an earlier test that used a
  // thread, so the single-threaded part runs only if it can.
  if (!Host::IsMultiThread()) {
    lock.SetLocked(true);
    EXPECT_EQ(lock.Count(), 0);
    lock.SetLocked(false);
    EXPECT_EQ(lock.Count(), 0);
  }
  std::thread([] { EXPECT_TRUE(Host::IsMultiThread()); }).join();  // stays true afterwards
  lock.SetLocked(true);
  lock.SetLocked(true);
  EXPECT_EQ(lock.Count(), 2);
  EXPECT_TRUE(lock.GetLocked());
  // Three releases answer two locks; the count must stop at 0, since a count of -1 would swallow
  // the next lock.
  lock.SetLocked(false);
  lock.SetLocked(false);
  lock.SetLocked(false);  // at count 0 nothing happens
  EXPECT_EQ(lock.Count(), 0);
}
