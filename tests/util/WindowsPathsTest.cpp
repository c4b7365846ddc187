/*
 * Checks, on plain strings and without creating a file, how the Windows path helpers rewrite
 * separators, classify a path, locate backslashes and split off drive, folder and name.
 */
#include "engine/util/WindowsPaths.h"

#include <gtest/gtest.h>

#include <string>

TEST(Paths, WindowsRules) {
  std::string path = "a/b\\c/";
  SlashesToBackslashes(path);
  EXPECT_EQ(path, "a\\b\\c\\");

  struct { const char* in; const char* out; } trailing[] = {
      {"", ""}, {"C:", "C:"}, {"C:\\dir\\", "C:\\dir\\"}, {"C:\\dir", "C:\\dir\\"}, {"dir/", "dir/\\"},
  };
  // An empty path and a bare drive stay as they are. A forward slash does not count as the
  // trailing backslash, so dir/ becomes dir/\.
  for (const auto& c : trailing) EXPECT_EQ(AddTrailingBackslash(c.in), c.out) << c.in;
  EXPECT_EQ(AddTrailingBackslash(std::string("x\0", 2)), std::string("x\0", 2));

  struct { const char* in; int kind; } kinds[] = {
      {"\\\\server\\share\\x", 2}, {"C:x", 2}, {"dir/x", 1}, {"dir\\x", 1}, {"x", 0}, {"", 0}, {"\\x", 1},
  };
  // Kind 2 is a drive or server path, 1 has a separator of either sort, 0 has none.
  for (const auto& c : kinds) EXPECT_EQ(GetPathKind(c.in), c.kind) << c.in;

  EXPECT_EQ(NthBackslashPosition("a\\bc\\d", 1), 1);
  EXPECT_EQ(NthBackslashPosition("a\\bc\\d", 2), 4);
  // With only two backslashes present, asking for the third gives the string's length, 6.
  EXPECT_EQ(NthBackslashPosition("a\\bc\\d", 3), 6);
  EXPECT_EQ(NthBackslashPosition("", 1), 0);
}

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
    // The preset "keep" shows that SplitPath leaves drive alone when the path names none.
    std::string drive = "keep", dir, name;
    SplitPath(c.in, drive, dir, name);
    EXPECT_EQ(drive, c.drive) << c.in;
    EXPECT_EQ(dir, c.dir) << c.in;
    EXPECT_EQ(name, c.name) << c.in;
  }
}
