// The program on archives built to hurt its users: entries that fail must be
// reported and must not damage what is on disk, nothing may be written
// outside an archive's own folder, and nothing the archive names may reach
// the terminal raw.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipBuild.h"

namespace fs = std::filesystem;
using bwtest::BuildZip;
using bwtest::Failure;
using bwtest::FilesBelow;
using bwtest::Line;
using bwtest::ReadFile;
using bwtest::RunProgram;
using bwtest::ScratchDir;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(HostileArchives, EveryEntryThatIsNotWrittenIsReported) {
  ScratchDir dir;
  BuildZip(dir / "f.zip", R"({"entries":[
      {"name":"v50.txt","text":"strong encryption era","version_needed":50},
      {"name":"m97.txt","text":"wavpack","method":97,"packed_hex":"0700"},
      {"name":"taken","text":"a folder has this name"},
      {"name":")" + std::string(300, 'n') + R"(.txt","text":"name too long"},
      {"name":"ok.txt","text":"fine"}]})");
  BuildZip(dir / "offsets.zip", R"({"entries":[{"name":"o.txt","text":"moved","offset":3}]})");
  fs::create_directories(dir / "f/taken");
  const std::string out = RunProgram(dir.Path().string());
  const std::string f = dir / "f/";
  EXPECT_TRUE(Contains(out, "\r\n" + Failure(f + "v50.txt", "Cannot extract file - newer version required") +
                                "\r\n" +
                                Failure(f + "m97.txt", "Compression method 97 (WavPack) is not supported")))
      << out;
  EXPECT_TRUE(
      Contains(out, Line(100, 40, "taken") + "\r\n" + Failure(f + "taken", "Target is a folder - not replaced")))
      << out;
  EXPECT_TRUE(Contains(out, "  - EXCEPTION: " + f + std::string(300, 'n') + ".txt\r\n")) << out;
  EXPECT_TRUE(Contains(out, Line(100, 80, "ok.txt") + "\r\n\r\n")) << out;
  EXPECT_TRUE(Contains(out, Failure(dir / "offsets/o.txt", "Stream read error"))) << out;
  EXPECT_EQ(FilesBelow(dir / "f"), std::set<std::string>{"ok.txt"});

  // An entry whose name has no last component is passed over, and said so.
  ScratchDir nameless;
  BuildZip(nameless / "e.zip", R"({"entries":[{"name":"","text":"x"},{"name":"k.txt","text":"k"}]})");
  EXPECT_EQ(RunProgram(nameless.Path().string()),
            "\r\n" + Failure(nameless / "e/", "Empty name - not extracted") + Line(100, 50, "k.txt") + "\r\n\r\n");

  // Entries are decoded beside their targets: a temporary folder that cannot
  // be used changes nothing, and nothing is left beside the files.
  ScratchDir second;
  BuildZip(second / "t.zip", R"({"entries":[{"name":"a.txt","text":"a"},{"name":"b.txt","text":"b"}]})");
  const std::string noTemp = RunProgram(second.Path().string(), "", "TMPDIR=/nonexistent/temp");
  EXPECT_FALSE(Contains(noTemp, "EXCEPTION")) << noTemp;
  EXPECT_EQ(FilesBelow(second / "t"), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST(HostileArchives, EntriesThatTheDirectoryLacksAreReported) {
  // The end record counts more entries than the directory holds: what is
  // there is unpacked and the shortfall reported after it; with nothing
  // there, the archive fails and leaves no folder.
  ScratchDir dir;
  BuildZip(dir / "some.zip", R"({"total_entries":3,"entries":[{"name":"a.txt","text":"a"}]})");
  BuildZip(dir / "none.zip", R"({"total_entries":2,"entries":[]})");
  const std::string out = RunProgram(dir.Path().string());
  EXPECT_TRUE(Contains(out, Failure(dir / "some.zip", "The central directory holds 1 of the 3 entries that the archive counts")))
      << out;
  EXPECT_TRUE(Contains(out, Failure(dir / "none.zip", "The central directory holds 0 of the 2 entries that the archive counts")))
      << out;
  EXPECT_EQ(ReadFile(dir / "some/a.txt"), "a");
  EXPECT_FALSE(fs::exists(dir / "none"));
}

TEST(HostileArchives, OutputIsHeldToTheDeclaredSizeAndEntriesMayNotOverlap) {
  ScratchDir dir;
  // Ten megabytes that inflate from about ten kilobytes, declared as 10 bytes;
  // thirty directory entries that all name one local header.
  BuildZip(dir / "bomb.zip", R"({"entries":[{"name":"big.bin","repeat":["a",10000000],"method":8,"size":10}]})");
  BuildZip(dir / "overlap.zip", R"({"entries":[{"name":"same.txt","repeat":["b",1000],"central_copies":30}]})");
  ASSERT_LT(fs::file_size(dir / "bomb.zip"), 20000u);
  const std::string out = RunProgram(dir.Path().string());
  EXPECT_TRUE(Contains(out, Failure(dir / "bomb/big.bin", "Entry size differs from its declared size"))) << out;
  size_t reports = 0;
  for (size_t at = out.find("Entry data overlaps another entry"); at != std::string::npos;
       at = out.find("Entry data overlaps another entry", at + 1))
    ++reports;
  EXPECT_EQ(reports, 30u) << out;
  EXPECT_EQ(FilesBelow(dir.Path().string()), (std::set<std::string>{"bomb.zip", "overlap.zip"}));
}

TEST(HostileArchives, ADeclaredSizeStopsTheDecodeEarly) {
  ScratchDir dir;
  // Four megabytes that do not compress, deflated and declared as 10 bytes.
  // The run may write no file larger than one block of the shell's file
  // size limit (a larger one ends it with SIGXFSZ), and the entry's progress,
  // which counts the compressed input read, must stay near its start.
  BuildZip(dir / "bomb.zip", R"({"entries":[{"name":"big.bin","random":4000000,"method":8,"size":10}]})");
  ASSERT_GT(fs::file_size(dir / "bomb.zip"), 4000000u);
  const std::string out = RunProgram(dir.Path().string(), "", "ulimit -f 1 &&");
  const std::string report = Failure(dir / "bomb/big.bin", "Entry size differs from its declared size");
  const size_t reportAt = out.find(report);
  ASSERT_NE(reportAt, std::string::npos) << out;
  int highest = -1;
  for (size_t at = out.find('\r'); at != std::string::npos && at < reportAt; at = out.find('\r', at + 1))
    if (out.compare(at + 1, 1, "\n") != 0) highest = std::max(highest, std::atoi(out.c_str() + at + 1));
  EXPECT_GE(highest, 0) << out;
  EXPECT_LE(highest, 5) << out;
  EXPECT_EQ(FilesBelow(dir.Path().string()), std::set<std::string>{"bomb.zip"});
}

TEST(HostileArchives, ControlBytesInNamesAreShownEscaped) {
  ScratchDir dir;
  // An erase-screen sequence, a carriage return with a fake status, an
  // 8-bit CSI (not UTF-8), a C1 CSI in UTF-8, a bell, a DEL; then a plain
  // non-ASCII name that prints as it is.
  BuildZip(dir / "c.zip", R"({"entries":[
      {"name_hex":"611b5b324a2e747874","text":"1"},
      {"name_hex":"620d31303025204f4b2e747874","text":"2"},
      {"name_hex":"639b2e747874","text":"3"},
      {"name_hex":"64c29b2e747874","text":"4"},
      {"name_hex":"65072e747874","text":"5"},
      {"name_hex":"667f2e747874","text":"6"},
      {"name":"caf\u00e9.txt","text":"7"}]})");
  EXPECT_EQ(RunProgram(dir.Path().string()),
            Line(100, 0, "a\\x1B[2J.txt") + "\r\n" + Line(100, 14, "b\\x0D100% OK.txt") + "\r\n" +
                Line(100, 28, "c\\x9B.txt") + "\r\n" + Line(100, 42, "d\\xC2\\x9B.txt") + "\r\n" +
                Line(100, 57, "e\\x07.txt") + "\r\n" + Line(100, 71, "f\\x7F.txt") + "\r\n" +
                Line(100, 85, "caf\xC3\xA9.txt") + "\r\n\r\n");
  // The files keep the names as stored.
  EXPECT_EQ(ReadFile(dir / "c/a\x1b[2J.txt"), "1");
  EXPECT_EQ(ReadFile(dir / "c/b\r100% OK.txt"), "2");
  EXPECT_EQ(ReadFile(dir / "c/c\x9b.txt"), "3");
  EXPECT_EQ(ReadFile(dir / "c/caf\xC3\xA9.txt"), "7");

  // Failure reports are escaped the same way, the archive's own path included.
  ScratchDir second;
  bwtest::WriteFile(second / "x\x1b]0;title\x07.zip", "not an archive at all, but long enough to be searched");
  EXPECT_EQ(RunProgram(second.Path().string()),
            Failure(second / "x\\x1B]0;title\\x07.zip", "Unhandled Archive Type"));
}

TEST(HostileArchives, NothingIsWrittenOutsideTheArchivesFolder) {
  ScratchDir outside;
  ScratchDir dir;
  // A link where the target folder would be.
  BuildZip(dir / "x.zip", R"({"entries":[{"name":"escaped.txt","text":"out"}]})");
  fs::create_directory_symlink(outside.Path(), dir.Path() / "x");
  // Names with characters that are wildcards elsewhere.
  BuildZip(dir / "what?.zip", R"({"entries":[{"name":"a*b/c?.txt","text":"plain characters"}]})");
  const std::string out = RunProgram(dir.Path().string());
  EXPECT_TRUE(Contains(out, Failure(dir / "x.zip", "Target folder is a symbolic link - not unpacked"))) << out;
  EXPECT_TRUE(fs::is_empty(outside.Path()));
  EXPECT_EQ(ReadFile(dir / "what?/a*b/c?.txt"), "plain characters");
}

TEST(HostileArchives, AnOverlongPathFailsOnlyItsEntry) {
  ScratchDir dir;
  std::string deep = "deep/";
  while (deep.size() < 4200) deep += std::string(200, 'd') + "/";
  BuildZip(dir / "l.zip", R"({"entries":[
      {"name":")" + deep + R"(x.txt","text":"too deep"},
      {"name":"next.txt","text":"still here"}]})");
  const std::string out = RunProgram(dir.Path().string());
  EXPECT_TRUE(Contains(out, "  - EXCEPTION: " + (dir / "l/") + deep + "x.txt\r\n" + std::string(15, ' ') +
                                "Cannot create folder "))
      << out;
  EXPECT_EQ(ReadFile(dir / "l/next.txt"), "still here");
  EXPECT_FALSE(fs::exists(dir / "l/deep")) << "no chain of empty folders";
}

TEST(HostileArchives, NoTemporaryFileIsLeftAfterSuccessOrFailure) {
  ScratchDir dir;
  ScratchDir temp;
  BuildZip(dir / "t.zip", R"({"entries":[
      {"name":"good.txt","random":200000},
      {"name":"keep.txt","text":"damaged","crc":1},
      {"name":"big.bin","repeat":["z",100000],"method":8,"size":10},
      {"name":"sub/also.txt","text":"fine"}]})");
  fs::create_directory(dir / "t");
  bwtest::WriteFile(dir / "t/keep.txt", "the file that was there");
  RunProgram(dir.Path().string(), "", "TMPDIR=" + bwtest::ShellQuote(temp.Path().string()));
  EXPECT_EQ(FilesBelow(dir.Path().string()),
            (std::set<std::string>{"t.zip", "t/good.txt", "t/keep.txt", "t/sub/also.txt"}));
  EXPECT_EQ(ReadFile(dir / "t/keep.txt"), "the file that was there");
  EXPECT_TRUE(fs::is_empty(temp.Path()));
}

TEST(HostileArchives, NoRunWaitsOnAFifo) {
  // Each run is killed after 30 seconds, which a run that waits on a FIFO
  // reaches: its exit status then fails the test.
  const std::string within = "timeout -s KILL 30";
  const std::string refusal = "Not a regular file (a FIFO, a device or a socket)";
  auto fifo = [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path; };

  // The archive itself.
  ScratchDir archive;
  fifo(archive / "p.zip");
  EXPECT_EQ(RunProgram(archive.Path().string(), "", within),
            Failure(archive / "p.zip", "Cannot open file \"" + (archive / "p.zip") + "\". " + refusal));

  // A part of a split set: the set's last part names the FIFO as its first.
  ScratchDir split;
  bwtest::WriteFile(split / "data.bin", std::string(100000, 'd'));
  ASSERT_EQ(bwtest::RunCommand("cd " + bwtest::ShellQuote(split.Path().string()) +
                               " && zip -q -0 -s 64k sp.zip data.bin && rm data.bin")
                .ExitCode,
            0);
  ASSERT_TRUE(fs::exists(split / "sp.z01"));
  fs::remove(split / "sp.z01");
  fifo(split / "sp.z01");
  const std::string splitOut = RunProgram(split.Path().string(), "", within);
  EXPECT_TRUE(Contains(splitOut, "  - EXCEPTION: " + (split / "sp/data.bin") + "\r\n")) << splitOut;
  EXPECT_TRUE(Contains(splitOut, "Cannot open file \"" + (split / "sp.z01") + "\". " + refusal)) << splitOut;
  EXPECT_EQ(FilesBelow(split.Path().string()), std::set<std::string>{"sp.zip"});

  // A nested archive: a link that the archive leaves names a FIFO that was
  // in the target folder before. Nested archives are never read through a
  // link, so the FIFO is not even opened.
  ScratchDir nested;
  BuildZip(nested / "n.zip", R"({"entries":[
      {"name":"in.zip","text":"p","version_made_by":798,"external_attr":)" +
                                 std::to_string(0120777u << 16) + R"(}]})");
  fs::create_directory(nested / "n");
  fifo(nested / "n/p");
  const std::string nestedOut = RunProgram(nested.Path().string(), "-R", within);
  EXPECT_TRUE(Contains(nestedOut, Failure(nested / "n/in.zip",
                                          "Nested archive is reached through a symbolic link - not unpacked")))
      << nestedOut;
}

TEST(HostileArchives, WhatStandsInTheWayIsNamed) {
  ScratchDir dir;
  const std::string entry = R"({"entries":[{"name":"f.txt","text":"new"}]})";
  // Files where the target folders would be.
  BuildZip(dir / "x.zip", entry);
  bwtest::WriteFile(dir / "x", "a file");
  BuildZip(dir / ".zip", entry);
  bwtest::WriteFile(dir / "zip", "a file");
  // A read-only file where an entry would go.
  BuildZip(dir / "r.zip", entry);
  fs::create_directory(dir / "r");
  bwtest::WriteFile(dir / "r/f.txt", "old");
  ASSERT_EQ(::chmod((dir / "r/f.txt").c_str(), 0444), 0);
  const std::string out = RunProgram(dir.Path().string());
  EXPECT_TRUE(Contains(out, Failure(dir / "x.zip", "Cannot create folder \"" + (dir / "x") +
                                                       "\" - a file of that name exists")))
      << out;
  EXPECT_TRUE(Contains(out, Failure(dir / ".zip", "Cannot create folder \"" + (dir / "zip") +
                                                      "\" - a file of that name exists")))
      << out;
  EXPECT_TRUE(Contains(out, Failure(dir / "r/f.txt", "Target file is read-only - not replaced"))) << out;
  EXPECT_EQ(ReadFile(dir / "x"), "a file");
  EXPECT_EQ(ReadFile(dir / "r/f.txt"), "old");
}

TEST(HostileArchives, AWriteTheSystemRefusesIsReportedWithItsReason) {
  // Files may grow to 32 KiB at most (ulimit -f counts 512-byte blocks), and
  // a write past that fails with EFBIG, as one fails on a full disk with
  // ENOSPC; the signal that would end the program is ignored.
  ScratchDir dir;
  fs::create_directory(dir / "in");
  BuildZip(dir / "in/a.zip", R"({"entries":[
      {"name":"stored.bin","random":1048576},
      {"name":"deflated.txt","repeat":["a line of text\n",70000],"method":8},
      {"name":"ok.txt","text":"small"}]})");
  fs::create_directory(dir / "in/a");
  bwtest::WriteFile(dir / "in/a/stored.bin", "older");
  const std::string limited = R"(sh -c 'ulimit -f 64 && trap "" XFSZ && exec "$0" "$@"')";
  const std::string out = RunProgram(dir / "in", "", limited);
  const std::string reason = std::string("Stream write error. ") + std::strerror(EFBIG);
  EXPECT_TRUE(Contains(out, Failure(dir / "in/a/stored.bin", reason))) << out;
  EXPECT_TRUE(Contains(out, Failure(dir / "in/a/deflated.txt", reason))) << out;
  EXPECT_EQ(ReadFile(dir / "in/a/stored.bin"), "older");
  EXPECT_EQ(ReadFile(dir / "in/a/ok.txt"), "small");
  EXPECT_EQ(FilesBelow(dir / "in/a"), (std::set<std::string>{"ok.txt", "stored.bin"}));
}

TEST(HostileArchives, AFolderThatCannotBeWrittenIsNamed) {
  // Run by a user who may not write into the scanned folder. Root may write
  // anywhere, so as root the run is made as the user nobody.
  ScratchDir dir;
  fs::create_directory(dir / "in");
  BuildZip(dir / "in/a.zip", R"({"entries":[{"name":"f.txt","text":"x"}]})");
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "in").c_str(), 0555), 0);
  std::string asUser;
  if (::geteuid() == 0) {
    if (bwtest::RunCommand("command -v setpriv >/dev/null").ExitCode != 0) GTEST_SKIP() << "no setpriv to drop root";
    asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  }
  const std::string out = RunProgram(dir / "in", "", asUser);
  EXPECT_EQ(out, Failure(dir / "in/a.zip", "Cannot create folder \"" + (dir / "in/a") + "\". " +
                                               std::strerror(EACCES)));
  EXPECT_FALSE(fs::exists(dir / "in/a"));
}

TEST(HostileArchives, AFolderSwappedForALinkWhileItsArchiveUnpacksTakesNothingElsewhere) {
  // Another user renames a folder that the program is writing into and puts
  // a link to a folder of their choosing in its place, again and again: the
  // archive's target folder, and two folders deeper down. Nothing may land
  // behind the link, on one worker or on several (which share the entries).
  ScratchDir dir;
  ScratchDir outside;
  std::string entries;
  for (int folder = 0; folder < 50; ++folder)
    for (int file = 0; file < 40; ++file)
      entries += std::string(entries.empty() ? "" : ",") + R"({"name":"d)" + std::to_string(folder) + "/f" +
                 std::to_string(file) + R"(.txt","repeat":["ab",600]})";
  BuildZip(dir / "x.zip", R"({"entries":[)" + entries + "]}");
  struct Case {
    const char* swapped;  // below the scan folder
    const char* workers;
  };
  const Case cases[] = {{"x", "1"}, {"x", "4"}, {"x/d10", "4"}, {"x/d30", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.swapped) + " on " + c.workers + " workers");
    fs::remove_all(dir / "x");
    for (const auto& e : fs::directory_iterator(dir.Path()))
      if (e.path().filename().string().rfind("x.", 0) == 0 && e.path().extension() != ".zip") fs::remove_all(e.path());
    std::atomic<bool> done{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
      const fs::path real = dir / c.swapped;
      while (!done) {
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(real, ec))) {
          std::this_thread::sleep_for(std::chrono::microseconds(50));
          continue;
        }
        const fs::path moved = real.string() + ".moved" + std::to_string(swaps.load());
        fs::rename(real, moved, ec);
        if (ec) continue;
        fs::create_directory_symlink(outside.Path(), real, ec);
        ++swaps;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        fs::remove(real, ec);
        fs::rename(moved, real, ec);
      }
    });
    const std::string out =
        RunProgram(dir.Path().string(), "", std::string("BRINDLEWAY_TEST_WORKERS=") + c.workers);
    done = true;
    swapper.join();
    EXPECT_GT(swaps.load(), 0) << "the folder was never swapped: the run was too quick to show anything";
    EXPECT_TRUE(fs::is_empty(outside.Path())) << FilesBelow(outside.Path().string()).size() << " files leaked";
    // What did not land in the archive's folders was reported, each entry
    // as failing through the link; or the archive as a whole, when its
    // folder was gone just as the job set out to unpack into it.
    if (out.find("  - EXCEPTION: " + dir / "x.zip" + "\r\n") != std::string::npos) continue;
    size_t written = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.Path()))
      if (e.is_regular_file() && e.path().extension() == ".txt") ++written;
    size_t reported = 0;
    for (size_t at = out.find("  - EXCEPTION: "); at != std::string::npos; at = out.find("  - EXCEPTION: ", at + 1))
      ++reported;
    EXPECT_EQ(written + reported, 2000u) << out.substr(0, 2000);
  }
}

}  // namespace
