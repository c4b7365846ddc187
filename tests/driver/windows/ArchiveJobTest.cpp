// The archive job and the folder scan on Windows names: names outside the
// ANSI code page.
#include "driver/ArchiveJob.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <windows.h>

#include "driver/BatchRun.h"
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

std::string Report(const std::string& path, const std::string& message) {
  return "  - EXCEPTION: " + path + "\r\n" + std::string(15, ' ') + message + "\r\n";
}

// The whole run over a folder, every archive unpacked.
std::string RunOver(const std::vector<std::string>& args) {
  InitMessages();
  TProgress progress;
  progress.FailurePause = 0;
  testing::internal::CaptureStdout();
  RunBrindleway(args, [&progress](TRunState& state, const std::string& path) { UnpackArchive(state, progress, path); });
  return bwtest::TakeCapturedStdout();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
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

}  // namespace
