// SIGINT and SIGTERM in the middle of an entry: the run ends as the signal
// ends a program, no temporary file is left anywhere, and the file the entry
// would have replaced keeps its old content.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TestPaths.h"
#include "tests/support/ZipBuild.h"

namespace fs = std::filesystem;
using bwtest::ScratchDir;

namespace {

// Every file below folder whose name marks it as temporary.
std::vector<std::string> TemporaryFilesBelow(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("VMS", 0) == 0 || name.rfind(".bw", 0) == 0) found.push_back(e.path().string());
  }
  return found;
}

// Starts the program on folder with TMPDIR set, waits until it has drawn
// linesFirst progress lines, sends the signal, and returns the wait status.
int InterruptedRun(const std::string& folder, const std::string& temp, int signal, int linesFirst) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::setenv("TMPDIR", temp.c_str(), 1);
    // Whatever started the tests may have set the signals to be ignored.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::execl(BW_BINARY, BW_BINARY, folder.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  int seen = 0;
  char c;
  // Progress lines begin with a carriage return; the banner line ends in one.
  while (seen < linesFirst + 1 && ::read(pipeEnds[0], &c, 1) == 1)
    if (c == '\r') ++seen;
  ::kill(child, signal);
  // Keep the pipe drained so that the program cannot block on it.
  while (::read(pipeEnds[0], &c, 1) == 1) {
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(Interrupt, NoTemporaryFileOutlivesTheRun) {
  ScratchDir dir;
  // 200 MB that inflate from a few hundred kilobytes: long enough to be
  // caught in the middle.
  bwtest::BuildZip(dir / "big.zip", R"({"entries":[{"name":"big.bin","repeat":["abc",70000000],"method":8}]})");
  fs::create_directory(dir / "big");
  bwtest::WriteFile(dir / "big/big.bin", "old content");
  fs::create_directory(dir.Path() / "temp");
  struct Case {
    int signal;
    int linesFirst;
  };
  for (const Case& c : {Case{SIGINT, 1}, Case{SIGTERM, 3}}) {
    SCOPED_TRACE(c.signal);
    const int status = InterruptedRun(dir.Path().string(), dir / "temp", c.signal, c.linesFirst);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(TemporaryFilesBelow(dir.Path()), std::vector<std::string>{});
    EXPECT_EQ(bwtest::ReadFile(dir / "big/big.bin"), "old content");
  }
}

}  // namespace
