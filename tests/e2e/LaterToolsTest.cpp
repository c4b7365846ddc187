// Archives made by tools that came after the format's 2.1 methods: the
// methods they write, Unicode names, data in front of unadjusted offsets, end
// records inside comments, colons in names, folders without a slash, and
// symbolic links. Each archive is made here, by the test archive builder,
// except those of the tools themselves in tests/data/later.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/util/Crc32.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipBuild.h"

namespace fs = std::filesystem;
using bwtest::BuildZip;
using bwtest::Failure;
using bwtest::FilesBelow;
using bwtest::Hex;
using bwtest::Line;
using bwtest::ReadFile;
using bwtest::RunProgram;
using bwtest::ScratchDir;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Low byte first, as ZIP stores numbers: Le16(500) gives F4 01. The braces build the string from
// the two chars themselves, so zero bytes are kept. Anything above 16 bits is dropped.
std::string Le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
// The low half goes first, so all four bytes end up in little-endian order.
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A Unicode path extra field for a header name, with its CRC-32 (or a wrong one).
std::string UnicodePathField(const std::string& headerName, const std::string& utf8Name, bool rightCrc = true) {
  // CRC-32 as ZIP uses it starts from all ones and is inverted at the end; both steps are done
  // here, around the update.
  uint32_t crc = 0xFFFFFFFFu;
  UpdateCrc32Block(crc, headerName.data(), headerName.size());
  crc ^= 0xFFFFFFFFu;
  // One flipped bit is enough for the field to no longer match the header name.
  if (!rightCrc) crc ^= 1;
  // The field's data is a version byte of 1, the CRC of the header name, then the UTF-8 name. For
  // the ten bytes of "na\xC3\xAFve.txt" that makes 1 + 4 + 10 = 15.
  const std::string data = std::string(1, '\x01') + Le32(crc) + utf8Name;
  // The size counts the data alone, without the four bytes of id and size. The result is hex
  // because it is pasted into the builder's extra_hex.
  return Hex(Le16(0x7075) + Le16(static_cast<uint32_t>(data.size())) + data);
}

TEST(LaterTools, MethodsOfLaterToolsAndTheOnesThatAreRefused) {
  ScratchDir dir;
  const fs::path later = bwtest::TestDataDir() / "later";
  const std::string text = ReadFile(later / "later.txt");
  const std::vector<std::string> read = {"python_bzip2", "python_lzma", "7zz_bzip2", "7zz_lzma",
                                         "7zz_xz",       "7zz_ppmd",    "xz_cli",    "zstd_cli"};
  for (const std::string& name : read) fs::copy_file(later / (name + ".zip"), dir / (name + ".zip"));
  // Kept out of the list above because this one has to fail: its entry is reported and no file may
  // appear.
  fs::copy_file(later / "7zz_aes.zip", dir / "7zz_aes.zip");
  // Damaged Zstandard data between two good entries, over a file that is
  // already there.
  BuildZip(dir / "damaged.zip", R"({"entries":[
      {"name":"a.txt","text":"a"},
      {"name":"z.txt","text":"zzzz","method":93,"packed_hex":"28b52ffd0000ffffffffff"},
      {"name":"b.txt","text":"b"}]})");
  fs::create_directories(dir / "damaged");
  bwtest::WriteFile(dir / "damaged/z.txt", "kept");
  const std::string out = RunProgram(dir.Path().string());
  for (const std::string& name : read) EXPECT_EQ(ReadFile(dir / (name + "/later.txt")), text) << name;
  EXPECT_TRUE(Contains(out, "\r\n" + Failure(dir / "7zz_aes/later.txt", "Entry is AES-encrypted - not extracted")))
      << out;
  // Overall progress counts the entries before this one: with three entries, z.txt shows 1/3 as 33
  // and b.txt 2/3 as 66. The report stands directly between the two lines, which shows that the
  // run goes on after a damaged entry.
  EXPECT_TRUE(Contains(out, Line(100, 33, "z.txt") + "\r\n" +
                                Failure(dir / "damaged/z.txt", "Compressed data is damaged - Data corruption detected") +
                                Line(100, 66, "b.txt")))
      << out;
  // The whole set is compared, so a temporary file left by the failed entry would be noticed as
  // well.
  EXPECT_EQ(FilesBelow(dir / "damaged"), (std::set<std::string>{"a.txt", "b.txt", "z.txt"}));
  EXPECT_EQ(ReadFile(dir / "damaged/z.txt"), "kept");
  EXPECT_FALSE(fs::exists(dir / "7zz_aes/later.txt"));
}

TEST(LaterTools, UnicodeNames) {
  ScratchDir dir;
  const std::string seven = "\xE4\xB8\x83\xE4\xB8\xAA\xE6\x88\xBF\xE9\x97\xB4.txt";  // 七个房间.txt
  const std::string cp437 = "caf\x82.txt";                                         // café in code page 437
  // One naming rule per entry: a name flagged as UTF-8; a code page 437 name whose Unicode path
  // field matches and replaces it; the same with a wrong CRC, where the field is ignored and byte
  // 82 is decoded as é; and a name flagged as UTF-8 that holds an invalid byte. The names are
  // passed as hex because such bytes cannot stand in the JSON text.
  BuildZip(dir / "u.zip", R"({"entries":[
      {"name_hex":")" + Hex(seven) + R"(","text":"1","utf8":true,"version_made_by":20},
      {"name_hex":")" + Hex(cp437) + R"(","text":"2","version_made_by":20,"extra_hex":")" +
                              UnicodePathField(cp437, "na\xC3\xAFve.txt") + R"("},
      {"name_hex":")" + Hex("old\x82.txt") + R"(","text":"3","version_made_by":20,"extra_hex":")" +
                              UnicodePathField("old\x82.txt", "ignored.txt", false) + R"("},
      {"name_hex":")" + Hex("bad\xFF.txt") + R"(","text":"4","utf8":true,"version_made_by":20}]})");
  // The output is compared as a whole, so an unexpected report would fail here too. Four entries
  // give 0, 25, 50 and 75 percent.
  EXPECT_EQ(RunProgram(dir.Path().string()),
            Line(100, 0, seven) + "\r\n" + Line(100, 25, "na\xC3\xAFve.txt") + "\r\n" +
                Line(100, 50, "old\xC3\xA9.txt") + "\r\n" + Line(100, 75, "bad\\xFF.txt") + "\r\n\r\n");
  EXPECT_EQ(ReadFile(dir / ("u/" + seven)), "1");
  EXPECT_EQ(ReadFile(dir / "u/na\xC3\xAFve.txt"), "2");
  EXPECT_EQ(ReadFile(dir / "u/old\xC3\xA9.txt"), "3");
  // The invalid byte reaches the disk unchanged; only the console line spells it out as the four
  // characters \xFF.
  EXPECT_EQ(ReadFile(dir / "u/bad\xFF.txt"), "4");
}

TEST(LaterTools, DataInFrontAndEndRecordsInComments) {
  ScratchDir dir;
  const std::string entries = R"("entries":[{"name":"a.txt","text":"alpha"},{"name":"b.txt","random":3000,"method":8}])";
  // Here and in stub.zip the stored offsets ignore the data in front, so they are too small by 4
  // and by 1024. In adjusted.zip they already count the 1024 bytes, so a reader must not simply
  // add the length of the prefix.
  BuildZip(dir / "four.zip", R"({"prefix_hex":"6a756e6b","adjust_offsets":false,)" + entries + "}");
  BuildZip(dir / "stub.zip", R"({"prefix_size":1024,"adjust_offsets":false,)" + entries + "}");
  BuildZip(dir / "adjusted.zip", R"({"prefix_size":1024,)" + entries + "}");
  // A comment that holds an end record whose comment would run past the end.
  const std::string fake = "PK\x05\x06" + std::string(16, '\0') + Le16(500);
  // The fake record is complete at 4 + 16 + 2 = 22 bytes, but it claims a comment of 500 bytes
  // where only the 4 of " end" follow. A search from the end of the file meets it before the real
  // record and has to pass over it.
  BuildZip(dir / "comment.zip", R"({"comment_hex":")" + Hex("note " + fake + " end") + R"(",)" + entries + "}");
  const std::string out = RunProgram(dir.Path().string());
  EXPECT_FALSE(Contains(out, "EXCEPTION")) << out;
  for (const char* name : {"four", "stub", "adjusted", "comment"}) {
    EXPECT_EQ(ReadFile(dir / (std::string(name) + "/a.txt")), "alpha") << name;
    // The content is random, so only its length is checked.
    EXPECT_EQ(fs::file_size(dir / (std::string(name) + "/b.txt")), 3000u) << name;
  }
}

TEST(LaterTools, ColonsAndFoldersWithoutASlash) {
  ScratchDir dir;
  // Attribute 16 is the DOS folder bit, which alone makes "dosdir" a folder although its name has
  // no slash. "unixfile" has the same bit, but the Unix mode in the upper 16 bits says regular
  // file, and that wins. The mode is unsigned because 0100644 shifted by 16 does not fit a signed
  // 32-bit int.
  BuildZip(dir / "c.zip", R"({"entries":[
      {"name":"a:b.txt","text":"1"},
      {"name":"12:00 notes.txt","text":"2"},
      {"name":"C:x.txt","text":"3"},
      {"name":"C:/x.txt","text":"4"},
      {"name":"dosdir","version_made_by":20,"external_attr":16},
      {"name":"unixfile","text":"a file","external_attr":)" + std::to_string((0100644u << 16) | 16) + R"(}]})");
  const std::string out = RunProgram(dir.Path().string());
  // Of the four names with a colon, only the one with a slash straight after the drive letter is
  // refused.
  EXPECT_TRUE(Contains(out, Failure(dir / "c/C:/x.txt", "Unsafe name - would be written outside the target folder")))
      << out;
  EXPECT_EQ(ReadFile(dir / "c/a:b.txt"), "1");
  EXPECT_EQ(ReadFile(dir / "c/12:00 notes.txt"), "2");
  EXPECT_EQ(ReadFile(dir / "c/C:x.txt"), "3");
  EXPECT_FALSE(fs::exists(dir / "c/C:"));
  EXPECT_TRUE(fs::is_directory(dir / "c/dosdir"));
  EXPECT_EQ(ReadFile(dir / "c/unixfile"), "a file");
}

TEST(LaterTools, SymbolicLinksStayInsideTheTargetFolder) {
  ScratchDir dir;
  // Unix mode of a symbolic link, in the upper half of the attributes. The text of such an entry
  // is the link's target.
  const std::string link = std::to_string(0120777u << 16);
  std::string deepName, deepText;
  // The comma puts both appends into the loop: sixteen "./" that lead no deeper, against sixteen
  // "../" that climb.
  for (int i = 0; i < 16; ++i) deepName += "./", deepText += "../";
  // Whether a link stays inside depends on the folder it really lies in, not on the number of
  // segments in its name. "././up2" lies directly in the target folder, so its two "../" leave it;
  // "a//b/up3" lies two folders deep and climbs three. "./c/.//ok" lies in "c", climbs one and is
  // allowed. "sideways" goes down one folder and up two.
  BuildZip(dir / "l.zip", R"({"entries":[
      {"name":"target.txt","text":"kept"},
      {"name":"inside","text":"target.txt","external_attr":)" + link + R"(},
      {"name":"sub/up","text":"../target.txt","external_attr":)" + link + R"(},
      {"name":"abs","text":"/etc/passwd","external_attr":)" + link + R"(},
      {"name":"escape","text":"../outside.txt","external_attr":)" + link + R"(},
      {"name":"sideways","text":"sub/../../x","external_attr":)" + link + R"(},
      {"name":"victim","text":"target.txt","external_attr":)" + link + R"(},
      {"name":"victim","text":"replaces the link"},
      {"name":"inside/through.txt","text":"x"},
      {"name":"././up2","text":"../../outside/victim.txt","external_attr":)" + link + R"(},
      {"name":"a//b/up3","text":"../../../x","external_attr":)" + link + R"(},
      {"name":".\\.\\up4","text":"../x","external_attr":)" + link + R"(},
      {"name":")" + deepName + R"(up5","text":")" + deepText + R"(etc/passwd","external_attr":)" + link + R"(},
      {"name":"./c/.//ok","text":"../target.txt","external_attr":)" + link + R"(}]})");
  const std::string out = RunProgram(dir.Path().string());
  // Reports show the stored name with the host's separators.
  for (const std::string& refused : std::vector<std::string>{"././up2", "a//b/up3", "././up4", deepName + "up5"}) {
    EXPECT_TRUE(Contains(out, Failure(dir / ("l/" + refused), "Unsafe link - it could point outside the target folder")))
        << refused << "\n" << out;
  }
  EXPECT_EQ(fs::read_symlink(dir / "l/c/ok"), "../target.txt");
  // Walks the links actually on disk, so one created under another spelling of its name is found
  // too.
  bwtest::ExpectLinksStayInside(dir / "l");
  for (const char* refused : {"abs", "escape", "sideways"})
    EXPECT_TRUE(Contains(out, Failure(dir / ("l/" + std::string(refused)),
                                      "Unsafe link - it could point outside the target folder")))
        << refused << "\n" << out;
  EXPECT_TRUE(Contains(out, Failure(dir / "l/inside/through.txt",
                                    "Unsafe name - the path leads through a symbolic link")))
      << out;
  EXPECT_EQ(fs::read_symlink(dir / "l/inside"), "target.txt");
  EXPECT_EQ(fs::read_symlink(dir / "l/sub/up"), "../target.txt");
  EXPECT_EQ(ReadFile(dir / "l/sub/up"), "kept");
  // symlink_status looks at the link itself. Plain exists would follow it and miss a refused link
  // that was created but dangles.
  for (const char* refused : {"abs", "escape", "sideways"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ("l/" + std::string(refused))))) << refused;
  // The file named like the link took the link's place; its target is untouched.
  EXPECT_FALSE(fs::is_symlink(dir / "l/victim"));
  EXPECT_EQ(ReadFile(dir / "l/victim"), "replaces the link");
  EXPECT_EQ(ReadFile(dir / "l/target.txt"), "kept");
  EXPECT_FALSE(fs::exists(dir / "outside.txt"));
}

TEST(LaterTools, NestedArchivesAreNeverTakenThroughALink) {
  // A link named like a nested archive, with '.' segments in its own name
  // that once let it climb out, and one that stays inside: neither is
  // unpacked, and the archive outside is never read.
  ScratchDir dir;
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "outside");
  BuildZip(dir / "outside/o.zip", R"({"entries":[{"name":"secret.txt","text":"outside"}]})");
  BuildZip(dir / "in/inner.zip", R"({"entries":[{"name":"i.txt","text":"inner"}]})");
  const std::string link = std::to_string(0120777u << 16);
  // From in/r, the target of "././n.zip" is the real archive in the outside folder, so following
  // it would succeed. "same.zip" is a permitted link; only unpacking through it is refused.
  BuildZip(dir / "in/r.zip", R"({"entries":[
      {"name":"real.zip","hex":")" + Hex(ReadFile(dir / "in/inner.zip")) + R"("},
      {"name":"././n.zip","text":"../../outside/o.zip","external_attr":)" + link + R"(},
      {"name":"same.zip","text":"real.zip","external_attr":)" + link + R"(}]})");
  // Needed only for its bytes. Left in place, it would be one more archive in the folder the run
  // works on.
  fs::remove(dir / "in/inner.zip");
  const std::string out = RunProgram(dir / "in", "-R");
  EXPECT_TRUE(Contains(out, Failure(dir / "in/r/././n.zip", "Unsafe link - it could point outside the target folder")))
      << out;
  EXPECT_TRUE(Contains(out, Failure(dir / "in/r/same.zip",
                                    "Nested archive is reached through a symbolic link - not unpacked")))
      << out;
  EXPECT_EQ(ReadFile(dir / "in/r/real/i.txt"), "inner");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "in/r/n.zip")));
  // Unpacking through either link would have made a folder named after it, as "real" was made for
  // real.zip.
  EXPECT_FALSE(fs::exists(dir / "in/r/n"));
  EXPECT_FALSE(fs::exists(dir / "in/r/same"));
  bwtest::ExpectLinksStayInside(dir / "in/r");
}

}  // namespace
