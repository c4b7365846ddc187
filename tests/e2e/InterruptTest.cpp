// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE in the middle of an entry, and
// the console pipe closing: the run ends as the signal ends a program, no
// temporary file is left anywhere, and the file the entry would have replaced
// keeps its old content.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <sys/resource.h>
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

// How a run is cut short: a signal sent to it, or the reader of its output
// pipe going away (signal 0). ignored is a signal set to be ignored when the
// program starts, as nohup or a shell's trap '' does.
struct Cut {
  int signal;
  int ignored;
};

// Starts the program on folder with TMPDIR set, waits until it has drawn
// linesFirst progress lines, cuts it short, and returns the wait status.
int InterruptedRun(const std::string& folder, const std::string& temp, Cut cut, int linesFirst) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::setenv("TMPDIR", temp.c_str(), 1);
    // Whatever started the tests may have set the signals to be ignored.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(signal, SIG_DFL);
    if (cut.ignored != 0) std::signal(cut.ignored, SIG_IGN);
    // SIGQUIT dumps core by default: not here.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::execl(BW_BINARY, BW_BINARY, folder.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  int seen = 0;
  char c;
  // Progress lines begin with a carriage return; the banner line ends in one.
  while (seen < linesFirst + 1 && ::read(pipeEnds[0], &c, 1) == 1)
    if (c == '\r') ++seen;
  if (cut.signal != 0) {
    ::kill(child, cut.signal);
    // Keep the pipe drained so that the program cannot block on it.
    while (::read(pipeEnds[0], &c, 1) == 1) {
    }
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
    Cut cut;
    int linesFirst;
    int endedBy;     // the signal that ends the run, or 0
    int exitStatus;  // the exit status when no signal ends it
  };
  const Case cases[] = {
      {{SIGINT, 0}, 1, SIGINT, 0},
      {{SIGTERM, 0}, 3, SIGTERM, 0},
      {{SIGHUP, 0}, 2, SIGHUP, 0},
      {{SIGQUIT, 0}, 2, SIGQUIT, 0},
      {{SIGPIPE, 0}, 2, SIGPIPE, 0},
      // The console pipe closes (as with "| head -c 175"): the next write
      // raises SIGPIPE; with SIGPIPE ignored it fails with EPIPE instead, and
      // the run ends all the same, with the status a shell shows for SIGPIPE.
      {{0, 0}, 2, SIGPIPE, 0},
      {{0, SIGPIPE}, 2, 0, 128 + SIGPIPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("signal " + std::to_string(c.cut.signal) + ", ignored " + std::to_string(c.cut.ignored));
    const int status = InterruptedRun(dir.Path().string(), dir / "temp", c.cut, c.linesFirst);
    if (c.endedBy != 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), c.endedBy);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
      EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
    }
    EXPECT_EQ(TemporaryFilesBelow(dir.Path()), std::vector<std::string>{});
    EXPECT_EQ(bwtest::ReadFile(dir / "big/big.bin"), "old content");
  }

  // A signal that was ignored at the start stays ignored: the run goes on
  // to its end.
  const int status = InterruptedRun(dir.Path().string(), dir / "temp", {SIGHUP, SIGHUP}, 2);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(TemporaryFilesBelow(dir.Path()), std::vector<std::string>{});
  EXPECT_EQ(fs::file_size(dir / "big/big.bin"), 210000000u);
}

TEST(Interrupt, EveryWorkersTemporaryFileGoes) {
  // Two archives of one large entry each: two workers are each in the middle
  // of an entry when the run is ended. Entries are decoded into files that
  // have no name until they are placed, so that even a kill that nothing
  // can catch leaves none behind; where the file system has no such files
  // (as the tests can ask for), into named ones, which the handled signals
  // remove.
  struct Case {
    const char* what;
    bool namedTempFiles;
    int signal;
  };
  const Case cases[] = {
      {"named, SIGINT", true, SIGINT},
      {"unnamed, SIGKILL", false, SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    for (const std::string name : {"one", "two"}) {
      bwtest::BuildZip(dir / (name + ".zip"),
                       R"({"entries":[{"name":"big.bin","repeat":["abc",70000000],"method":8}]})");
      fs::create_directory(dir.Path() / name);
      bwtest::WriteFile(dir.Path() / name / "big.bin", "old content");
    }
    fs::create_directory(dir.Path() / "temp");
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(pipeEnds[1], STDOUT_FILENO);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
      ::setenv("TMPDIR", (dir / "temp").c_str(), 1);
      ::setenv("BRINDLEWAY_TEST_WORKERS", "2", 1);
      if (c.namedTempFiles) ::setenv("BRINDLEWAY_TEST_NAMED_TEMP_FILES", "1", 1);
      std::signal(SIGINT, SIG_DFL);
      const std::string folder = dir.Path().string();
      ::execl(BW_BINARY, BW_BINARY, folder.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeEnds[1]);
    // The head's lines come as it works; the pipe stays drained meanwhile.
    std::atomic<int> lines{0};
    std::thread reader([fd = pipeEnds[0], &lines] {
      char buffer[4096];
      for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        lines += static_cast<int>(std::count(buffer, buffer + got, '\r'));
    });
    // Both workers are decoding once both named files are there, or, for
    // unnamed ones, once the head has shown a few lines of its entry (the
    // other worker started with it).
    size_t held = 0;
    for (int waited = 0; waited < 2000; ++waited) {
      held = TemporaryFilesBelow(dir.Path()).size();
      if (c.namedTempFiles ? held >= 2 : lines.load() >= 4) break;
      ::usleep(5000);
    }
    ::kill(child, c.signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    reader.join();
    ::close(pipeEnds[0]);
    EXPECT_EQ(held, c.namedTempFiles ? 2u : 0u);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(TemporaryFilesBelow(dir.Path()), std::vector<std::string>{});
    EXPECT_EQ(bwtest::ReadFile(dir / "one/big.bin"), "old content");
    EXPECT_EQ(bwtest::ReadFile(dir / "two/big.bin"), "old content");
  }
}

}  // namespace
