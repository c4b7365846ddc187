// The pieces of a run on several workers: which jobs must wait for each
// other, and the console that writes the jobs' text in queue order.
#include "driver/ParallelRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "driver/ConsoleText.h"
#include "driver/OrderedConsole.h"
#include "platform/Host.h"
#include "tests/support/TestPaths.h"

namespace {

TEST(JobsConflict, JobsThatWriteOrReadTheSameFilesWait) {
  struct Case {
    const char* earlier;
    const char* later;
    bool conflict;
  };
  const Case cases[] = {
      {"/t/a.zip", "/t/b.zip", false},            // folders side by side
      {"/t/a.zip", "/t/a.old.zip", true},         // one folder "a"
      {"/t/a.zip", "/t/A.zip", true},             // the same folder where case does not count
      {"/t/ab.zip", "/t/a.zip", false},           // "ab" is not inside "a"
      {"/t/a.zip", "/t/a/in.zip", true},          // the later archive lies where the earlier writes
      {"/t/a/in.zip", "/t/a.zip", true},          // the later job writes over the earlier's archive
      {"/t/a/in.zip", "/t/b/in.zip", false},
      {"/t/x/a.zip", "/t/x.zip", true},           // "x/a" lies inside "x"
      {"/t/LONGNA~1.zip", "/t/longname.zip", true},  // a short name may be its neighbour's
      {"/t/LONGNA~1.zip", "/t/sub/longname.zip", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.earlier) + " then " + c.later);
    EXPECT_EQ(JobsConflict(FootprintOf(c.earlier), FootprintOf(c.later)), c.conflict);
    EXPECT_EQ(JobsConflict(FootprintOf(c.later), FootprintOf(c.earlier)), c.conflict);
  }
}

TEST(OrderedConsole, JobsTextComesOutInOrderWhateverOrderTheyFinishIn) {
  std::vector<uint64_t> committed;
  testing::internal::CaptureStdout();
  {
    TFailurePauses pauses(false, Host::Pause);
    TOrderedConsole console([&committed](uint64_t job) { committed.push_back(job); }, pauses);
    // Job 2 finishes first, then job 1, then job 0: nothing of theirs may
    // come before job 0's text.
    std::thread late([&console] {
      TJobOutput& out = console.OutputOf(2);
      out.WriteCarriedLine(5, "c");
      out.Write("\r\n");
      console.Finish(2, std::nullopt);
    });
    late.join();
    TJobOutput& second = console.OutputOf(1);
    second.WriteCarriedLine(10, "b");
    second.Write(FormatFailureLines("b.zip", "broken"));
    second.Pause(1);
    console.Finish(1, 40);
    TJobOutput& first = console.OutputOf(0);
    first.WriteCarriedLine(0, "a");
    first.Write(FormatProgressLine(100, 70, "a"));
    first.Flush();
    console.Finish(0, 70);
    console.Close();
  }
  const std::string out = bwtest::TakeCapturedStdout();
  // Carried lines show the percentage of the job before them: 0 before the
  // first, then 70, then 40.
  EXPECT_EQ(out, FormatProgressLine(0, 0, "a") + FormatProgressLine(100, 70, "a") + FormatProgressLine(10, 70, "b") +
                     FormatFailureLines("b.zip", "broken") + FormatProgressLine(5, 40, "c") + "\r\n");
  EXPECT_EQ(committed, (std::vector<uint64_t>{0, 1, 2}));
}

TEST(OrderedConsole, ASlotAskedForOutOfTurnStopsTheRunAtOnce) {
  // A job whose text is written, or one never handed out, has no slot: the
  // run stops and says why, rather than wait for text that cannot come.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto written = [] {
    TFailurePauses pauses(false, Host::Pause);
    std::atomic<bool> committed{false};
    TOrderedConsole console([&committed](uint64_t) { committed = true; }, pauses);
    console.Finish(0, std::nullopt);
    while (!committed) std::this_thread::yield();
    console.OutputOf(0);
  };
  EXPECT_DEATH_IF_SUPPORTED(written(), "internal error - console slot of job 0 asked for after its text was written");
  const auto farAhead = [] {
    TFailurePauses pauses(false, Host::Pause);
    TOrderedConsole console([](uint64_t) {}, pauses);
    console.OutputOf(uint64_t{1} << 40);
  };
  EXPECT_DEATH_IF_SUPPORTED(farAhead(), "asked for far past the head");
}

TEST(OrderedConsole, JobsBehindTheHeadWaitOnceTheyKeepTheirShare) {
  // 64 jobs behind the head write a kilobyte each; each may keep 8 bytes
  // before it waits for its turn. What is kept stays bounded while the head
  // works, nothing is lost or reordered, and the run ends.
  constexpr int kJobs = 64;
  constexpr size_t kShare = 8;
  const std::string piece(10, 'x');
  std::string expected;
  testing::internal::CaptureStdout();
  {
    TFailurePauses pauses(false, Host::Pause);
    TOrderedConsole console([](uint64_t) {}, pauses, kShare);
    TJobOutput& head = console.OutputOf(0);
    std::vector<std::thread> jobs;
    for (int job = 1; job <= kJobs; ++job)
      jobs.emplace_back([&console, job, &piece] {
        TJobOutput& out = console.OutputOf(static_cast<uint64_t>(job));
        for (int i = 0; i < 100; ++i) out.Write(std::to_string(job) + piece + "\r\n");
        console.Finish(static_cast<uint64_t>(job), std::nullopt);
      });
    // The jobs behind the head have written what they may by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LE(console.KeptBytes(), kJobs * (kShare + piece.size() + 4));
    head.Write("head\r\n");
    console.Finish(0, std::nullopt);
    for (std::thread& job : jobs) job.join();
    console.Close();
  }
  expected = "head\r\n";
  for (int job = 1; job <= kJobs; ++job)
    for (int i = 0; i < 100; ++i) expected += std::to_string(job) + piece + "\r\n";
  EXPECT_EQ(bwtest::TakeCapturedStdout(), expected);
}

}  // namespace
