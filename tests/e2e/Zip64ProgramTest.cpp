// Archives that tools of today write with ZIP64 records unpack like any other.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;
using bwtest::FilesBelow;
using bwtest::ReadFile;
using bwtest::RunProgram;
using bwtest::ScratchDir;

namespace {

// Copies the sample archives into a scratch folder first, because the program unpacks each one
// into a folder beside it and would otherwise write into the test data.
TEST(LaterTools, Zip64RecordsAsOtherToolsWriteThem) {
  ScratchDir dir;
  for (const auto& entry : fs::directory_iterator(bwtest::TestDataDir() / "zip64"))
    if (entry.path().extension() == ".zip") fs::copy_file(entry.path(), dir.Path() / entry.path().filename());
  const std::string out = RunProgram(dir.Path().string());
  // Failures are reported on standard output as EXCEPTION lines, so their absence means that no
  // archive or entry failed.
  EXPECT_EQ(out.find("EXCEPTION"), std::string::npos) << out;
  std::string forced;
  for (int i = 0; i < 10; ++i) forced += "forced zip64 entry\n";
  const struct {
    const char* path;
    std::string content;
  } files[] = {
      {"end_records_only/a.txt", "hello zip64\n"},
      {"streamed_from_a_pipe/-", "piped in\n"},
      {"forced_entry/big.txt", forced},
      {"forced_entry/small.txt", "x"},
  };
  for (const auto& f : files) EXPECT_EQ(ReadFile(dir / f.path), f.content) << f.path;
  // The piped entry's FIFO mode is not restored: it is a regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "streamed_from_a_pipe/-")));
  // Comparing the whole set also catches stray extra files, which the content checks above would
  // miss.
  EXPECT_EQ(FilesBelow(dir / "end_records_only"), std::set<std::string>{"a.txt"});
}

TEST(LaterTools, SplitSetWithZip64Records) {
  ScratchDir dir;
  std::string data;
  // Repeatable text that starts 0,7919,5831, and stops at the first length of 200000 or more.
  for (int i = 0; data.size() < 200000; ++i) data += std::to_string(i * 7919 % 10007) + ",";
  bwtest::WriteFile(dir / "data.bin", data);
  // Storing with -0 keeps the data above three 64 KiB parts (196608 bytes), so the set needs a
  // fourth; -fz forces the ZIP64 records.
  ASSERT_EQ(bwtest::RunCommand("cd " + bwtest::ShellQuote(dir.Path().string()) +
                               " && zip -q -0 -fz -s 64k sp.zip data.bin && rm data.bin")
                .ExitCode,
            0);
  const std::string out = RunProgram(dir.Path().string());
  EXPECT_EQ(out.find("EXCEPTION"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(dir / "sp/data.bin"), data);
}

}  // namespace
