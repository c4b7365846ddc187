// The driver's path helpers under Windows rules (the examples the driver was
// designed with) and under the POSIX host rules the program uses on Linux.
#include "driver/ShortPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Host.h"
#include "tests/support/TestPaths.h"

namespace {
// Naming the rules in each call lets both sets be tested on any host.
constexpr TPathRules W = TPathRules::prWindows;
constexpr TPathRules P = TPathRules::prPosix;
}  // namespace

// An empty path stays empty, so it does not turn into the root. Windows rules accept either slash
// as an ending; under POSIX rules a backslash is an ordinary character, and "/data\" still gets
// its "/".
TEST(ShortPaths, IncludeSlash) {
  struct { const char* in; TPathRules rules; const char* out; } cases[] = {
      {"", W, ""}, {"C:\\data", W, "C:\\data\\"}, {"C:\\data\\", W, "C:\\data\\"}, {"C:/data/", W, "C:/data/"},
      {"", P, ""}, {"/data", P, "/data/"}, {"/data/", P, "/data/"}, {"/data\\", P, "/data\\/"}, {"/", P, "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(IncludeSlash(c.in, c.rules), c.out) << c.in;
  const std::string full(255, 'x');
  // Under Windows rules a path of 255 bytes has no room for a separator and comes back unchanged;
  // under POSIX rules it grows to 256.
  EXPECT_EQ(IncludeSlash(full, W), full);
  EXPECT_EQ(IncludeSlash(full, P), full + "/");
}

// The folder part loses its last separator except at a root, where "C:\" and "/" keep it. Under
// Windows rules a drive colon also ends the folder part, as in "C:a.zip"; under POSIX rules colons
// and backslashes belong to the name.
TEST(ShortPaths, FolderAndNameParts) {
  struct { const char* in; TPathRules rules; const char* folder; const char* name; } cases[] = {
      {"C:\\x\\a.zip", W, "C:\\x", "a.zip"}, {"C:\\a.zip", W, "C:\\", "a.zip"}, {"\\a.zip", W, "\\", "a.zip"},
      {"a.zip", W, "", "a.zip"}, {"C:a.zip", W, "C:", "a.zip"}, {"x/y/a.zip", W, "x/y", "a.zip"},
      {"C:/a.zip", W, "C:/", "a.zip"},
      {"/x/a.zip", P, "/x", "a.zip"}, {"/a.zip", P, "/", "a.zip"}, {"a.zip", P, "", "a.zip"},
      {"x/y/a.zip", P, "x/y", "a.zip"}, {"/in/C:a.zip", P, "/in", "C:a.zip"},
      {"/in/back\\slash.zip", P, "/in", "back\\slash.zip"}, {"/in/a:/b.zip", P, "/in/a:", "b.zip"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFolderPart(c.in, c.rules), c.folder) << c.in;
    EXPECT_EQ(ExtractNamePart(c.in, c.rules), c.name) << c.in;
  }
  const std::string seventy(70, 'n');
  EXPECT_EQ(ExtractNamePart("C:\\x\\" + seventy, W), seventy.substr(0, 64));
  EXPECT_EQ(ExtractNamePart("/x/" + seventy, P), seventy.substr(0, 64));
  // A cut never splits a UTF-8 sequence on the host: 63 bytes then a two-byte letter.
  const std::string utf8 = std::string(63, 'a') + "\xC3\xA9" + "bc";
  EXPECT_EQ(ExtractNamePart("/x/" + utf8, P), std::string(63, 'a'));
  // Windows rules cut by bytes alone, so the 64th byte kept is the first half of the two-byte
  // letter.
  EXPECT_EQ(ExtractNamePart("C:\\" + utf8, W), std::string(63, 'a') + "\xC3");
}

// The base name ends at the first dot of the name and the extension starts after the last one, so
// "report.2008.zip" gives "report" and "zip" and the middle part falls in neither. A dot in a
// folder's name counts for neither.
TEST(ShortPaths, BaseNamesAndExtensions) {
  struct { const char* in; TPathRules rules; const char* base; const char* ext; } cases[] = {
      {"C:\\x\\report.2008.zip", W, "report", "zip"}, {"C:\\x\\.zip", W, "", "zip"}, {"C:\\x\\plain", W, "plain", ""},
      {"a.ZIP", W, "a", "ZIP"}, {"a.tar.zip", W, "a", "zip"}, {"dir.d\\file", W, "file", ""},
      {"archive.", W, "archive", ""}, {"zip", W, "zip", ""}, {"dir.d/file", W, "file", ""},
      {"/x/report.2008.zip", P, "report", "zip"}, {"/x/.zip", P, "", "zip"}, {"/x/plain", P, "plain", ""},
      {"dir.d/file", P, "file", ""}, {"/x/a.b\\c", P, "a", "b\\c"}, {"/x/d.zip.bak", P, "d", "bak"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractBaseName(c.in, c.rules), c.base) << c.in;
    EXPECT_EQ(ExtractExtension(c.in, c.rules), c.ext) << c.in;
  }
  // Starts from a value that no case yields, so that the checks show the position is written even
  // when the result is false.
  uint16_t position = 99;
  EXPECT_FALSE(FindExtensionDot("dir.d\\file", position, W));
  // Positions count from 1, and 0 means no dot. Here the dot at 4 is reported although the
  // backslash after it makes the result false.
  EXPECT_EQ(position, 4);
  EXPECT_FALSE(FindExtensionDot("zip", position, W));
  EXPECT_EQ(position, 0);
  EXPECT_TRUE(FindExtensionDot("a.b", position, P));
  EXPECT_EQ(position, 2);
  // Only the first 64 characters after the dot are looked at for separators.
  EXPECT_TRUE(FindExtensionDot("a." + std::string(64, 'e') + "\\x", position, W));
}

TEST(ShortPaths, UpperCase1250) {
  // The letter a is written as \x61 because a plain "a" after \xE8 would be read as another hex
  // digit.
  EXPECT_EQ(UpperCase1250("\xE8\x61\x9A"), "\xC8\x41\x8A");
  EXPECT_EQ(UpperCase1250("0123 .,-_ABC\xC8\x8A"), "0123 .,-_ABC\xC8\x8A");
  // The distance to the capital varies: 0x20 for E8 to C8, 0x10 for 9A to 8A, and 2 for BE to BC,
  // so no single offset serves.
  const std::string lower = "\x9A\x9D\x9E\xBE\xE0\xE1\xE4\xE5\xE8\xE9\xEC\xED\xEF\xF2\xF3\xF6\xF8\xF9\xFA\xFC\xFD";
  const std::string upper = "\x8A\x8D\x8E\xBC\xC0\xC1\xC4\xC5\xC8\xC9\xCC\xCD\xCF\xD2\xD3\xD6\xD8\xD9\xDA\xDC\xDD";
  EXPECT_EQ(UpperCase1250(lower), upper);
  // These bytes must come back unchanged.
  const std::string same = "\xE2\xE3\xE6\xE7\xEA\xEB\xEE\xF0\xF1\xF4\xF5\xF7\xFB\xFE\xFF";
  EXPECT_EQ(UpperCase1250(same), same);
  EXPECT_EQ(UpperCase1250(std::string(300, 'z')), std::string(300, 'Z'));  // any length
}

// Drives are numbered from 1 for A, so D asks for folder 4. "\data" takes only the drive of the
// current folder, and "1:x" loses its prefix because 1 is no drive letter. After "D:" at most 100
// characters are kept, while the path without a drive is cut at 255 as a whole.
TEST(ShortPaths, ExpandFolderPathWindows) {
  const TCurrentFolderOf folderOf = [](int drive) -> std::string {
    if (drive == 4) return "D:\\work\\d";
    return "C:\\cur";
  };
  struct { std::string in; std::string out; } cases[] = {
      {"C:\\data", "C:\\data"}, {"data", "C:\\cur\\data"}, {"\\data", "C:\\data"},
      {"D:data", "D:\\work\\d\\data"}, {"d:data", "D:\\work\\d\\data"}, {"D:", "D:\\work\\d\\"},
      {"", "C:\\cur\\"}, {"1:x", "C:\\cur\\x"},
      {"D:" + std::string(120, 'y'), "D:\\work\\d\\" + std::string(100, 'y')},
      {std::string(300, 'r'), ("C:\\cur\\" + std::string(300, 'r')).substr(0, 255)},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandFolderPath(c.in, W, folderOf), c.out) << c.in;
}

// Only a leading "/" makes a path absolute here; "D:" and a backslash are part of the name. Dot
// segments are joed on as they stand, not resolved.
TEST(ShortPaths, ExpandFolderPathPosix) {
  const TCurrentFolderOf folderOf = [](int) -> std::string { return "/home/u"; };
  struct { std::string in; std::string out; } cases[] = {
      {"/data", "/data"}, {"data", "/home/u/data"}, {"", "/home/u/"}, {"D:data", "/home/u/D:data"},
      {"\\data", "/home/u/\\data"}, {"./x/../y", "/home/u/./x/../y"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandFolderPath(c.in, P, folderOf), c.out) << c.in;
  // A current folder that is the root already ends in a separator, so none may be added.
  EXPECT_EQ(ExpandFolderPath("/", P, [](int) -> std::string { return "/"; }), "/");
  EXPECT_EQ(ExpandFolderPath("x", P, [](int) -> std::string { return "/"; }), "/x");
}

TEST(ShortPaths, ExpandFolderPathOfTheHost) {
  // The host's own rules and current folder by default.
  EXPECT_EQ(ExpandFolderPath("sub"), Host::JoinPath(Host::CurrentFolder(), "sub"));
  const std::string longPath = "/" + std::string(400, 'p');
  if (Host::WindowsStylePaths) {
    // A path from the root of the current drive, cut to 255 bytes.
    const std::string fromRoot = "\\" + std::string(400, 'p');
    // The first two characters of the current folder are its drive, such as "C:". With the 401
    // bytes of fromRoot that makes 403, of which 255 remain.
    EXPECT_EQ(ExpandFolderPath(fromRoot), (Host::CurrentFolder().substr(0, 2) + fromRoot).substr(0, 255));
  } else {
    // Host paths are not cut at 255 bytes.
    EXPECT_EQ(ExpandFolderPath(longPath), longPath);
  }
}

TEST(ShortPaths, FolderExists) {
  bwtest::ScratchDir dir;
  bwtest::WriteFile(dir / "file", "x");
  EXPECT_TRUE(FolderExists(dir.Path().string()));
  EXPECT_FALSE(FolderExists(dir / "file"));
  EXPECT_FALSE(FolderExists(dir / "missing"));
}
