// The pauses after archives that failed: taken only on a terminal, five
// seconds in all, counted in the order the console plays them; the console
// text is the same whether they are taken or not.
#include "driver/FailurePauses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/ArchiveJob.h"
#include "driver/BatchRun.h"
#include "driver/ConsoleText.h"
#include "driver/OrderedConsole.h"
#include "engine/util/Messages.h"
#include "tests/support/TestPaths.h"

namespace {

// The run's pauses, noted instead of waited.
struct TNotedPauses {
  explicit TNotedPauses(bool terminal) : Pauses(terminal, [this](int milliseconds) { Waits.push_back(milliseconds); }) {}
  std::vector<int> Waits;
  TFailurePauses Pauses;
};

TEST(FailurePauses, ArchivesThatFailPauseOnATerminalOnlyAndFiveSecondsInAll) {
  InitMessages();
  bwtest::ScratchDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 12; ++i) {
    paths.push_back(dir / ("junk" + std::to_string(i) + ".zip"));
    bwtest::WriteFile(paths.back(), "not an archive at all");
  }
  struct Case {
    bool terminal;
    std::vector<int> waits;
  };
  // Half a second after each of the twelve, until five seconds are used.
  const Case cases[] = {{false, {}}, {true, std::vector<int>(10, 500)}};
  std::string firstOut;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal ? "terminal" : "pipe");
    TNotedPauses noted(c.terminal);
    TRunState state;
    ASSERT_EQ(state.FailurePause, 500);
    TDirectOutput output(noted.Pauses);
    testing::internal::CaptureStdout();
    for (const std::string& path : paths) {
      state.ArchiveQueue.Append(path);
      UnpackArchive(state, output, path);
    }
    const std::string out = bwtest::TakeCapturedStdout();
    EXPECT_EQ(noted.Waits, c.waits);
    std::string reports;
    for (const std::string& path : paths) reports += FormatFailureLines(path, "Unhandled Archive Type");
    EXPECT_EQ(out, reports);
  }
}

TEST(FailurePauses, TheBudgetIsSpentInTheOrderTheConsolePlaysThePauses) {
  // Jobs 3, 2, 1 and 0 finish in that order; the console plays job 0 first.
  // Counted as the jobs asked, the budget would go to jobs 3 and 2.
  const int lengths[] = {1000, 2000, 3000, 500};
  TNotedPauses noted(true);
  testing::internal::CaptureStdout();
  {
    TOrderedConsole console([](uint64_t) {}, noted.Pauses);
    for (int job = 3; job >= 0; --job) {
      TJobOutput& out = console.OutputOf(static_cast<uint64_t>(job));
      std::string name = std::to_string(job);
      name += ".zip";
      out.Write(FormatFailureLines(name, "broken"));
      out.Pause(lengths[job]);
      console.Finish(static_cast<uint64_t>(job), std::nullopt);
    }
    console.Close();
  }
  const std::string out = bwtest::TakeCapturedStdout();
  EXPECT_EQ(noted.Waits, (std::vector<int>{1000, 2000, 2000}));
  EXPECT_EQ(out, FormatFailureLines("0.zip", "broken") + FormatFailureLines("1.zip", "broken") +
                     FormatFailureLines("2.zip", "broken") + FormatFailureLines("3.zip", "broken"));
}

}  // namespace
