#include "driver/ParallelRun.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/ArchiveJob.h"
#include "driver/BrokenInvariant.h"
#include "driver/NestedArchives.h"
#include "driver/OrderedConsole.h"
#include "driver/ShortPaths.h"
#include "platform/Host.h"

namespace {

// How far past the head the workers look for a job they may start.
constexpr size_t kLookAhead = 256;
// Past this many bytes of text kept for jobs behind the head, only the head
// is started, and a running job behind the head that keeps its share of it
// waits for its turn. The tests may set a smaller limit (in bytes) in the
// environment variable BRINDLEWAY_TEST_CONSOLE_LIMIT, which changes the
// speed of a run, never its result.
size_t KeptTextLimit() {
  if (const char* forced = std::getenv("BRINDLEWAY_TEST_CONSOLE_LIMIT")) {
    const long long limit = std::atoll(forced);
    if (limit >= 1) return static_cast<size_t>(limit);
  }
  return size_t{1} << 20;
}

// Letter case folded as a file system that ignores it folds (on Windows
// every letter, not only ASCII: "č" and "Č" name one folder), separators as
// one.
std::string PathKey(const std::string& path) {
  std::string key = path;
  for (char& c : key)
    if (Host::IsPathSeparator(c)) c = '/';
  return Host::CaseFoldedKey(key);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

int WorkerCount() {
  if (const char* forced = std::getenv("BRINDLEWAY_TEST_WORKERS")) {
    const int count = std::atoi(forced);
    if (count >= 1 && count <= MaxWorkers) return count;
  }
  return std::min(Host::AvailableProcessors(), MaxWorkers);
}

TJobFootprint FootprintOf(const std::string& archivePath) {
  TJobFootprint footprint;
  footprint.Archive = PathKey(archivePath);
  const std::string target = TargetFolderOf(archivePath);
  footprint.Target = PathKey(IncludeSlash(target));
  const size_t separator = Host::LastSeparator(target);
  footprint.Parent = separator == std::string::npos ? std::string() : PathKey(target.substr(0, separator + 1));
  footprint.ShortName = target.find('~', separator == std::string::npos ? 0 : separator) != std::string::npos;
  // A disk request waits for an answer on the console; a linked archive may
  // be a file that another job writes.
  footprint.Exclusive = Host::IsRemovable(archivePath) || Host::IsSymbolicLink(archivePath);
  return footprint;
}

bool JobsConflict(const TJobFootprint& earlier, const TJobFootprint& later) {
  if (earlier.Exclusive || later.Exclusive) return true;
  // One target folder in or at the other: both write there, and a job that
  // fails removes the folder it made.
  if (StartsWith(earlier.Target, later.Target) || StartsWith(later.Target, earlier.Target)) return true;
  // One job's archive lies where the other writes.
  if (StartsWith(later.Archive, earlier.Target) || StartsWith(earlier.Archive, later.Target)) return true;
  // A folder whose name may be the short name of its neighbour's.
  return (earlier.ShortName || later.ShortName) && earlier.Parent == later.Parent;
}

namespace {

class TParallelRun {
public:
  TParallelRun(TRunState& state, int workers)
      : State_(state),
        Workers_(workers),
        KeptTextLimit_(KeptTextLimit()),
        Console_([this](uint64_t job) { Commit(job); }, state.Pauses,
                 std::max<size_t>(KeptTextLimit_ / static_cast<size_t>(std::max(workers, 1)), 1)) {
    // Without the console's thread nothing can be written in order: the
    // caller runs the queue on one worker instead.
    if (!Console_.Running()) return;
    Started_ = true;
    for (int i = 0; i < State_.ArchiveQueue.Count(); ++i) Enqueue(State_.ArchiveQueue.Item(i));
    // A worker that the system does not start leaves the run to the others;
    // with none started, this thread is the one worker.
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) {
      try {
        threads.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    {
      std::lock_guard<std::mutex> lock(Mutex_);
      Workers_ = std::max<int>(static_cast<int>(threads.size()), 1);
    }
    if (threads.empty()) Work();
    for (std::thread& thread : threads) thread.join();
    Console_.Close(!Error_);
    if (Error_) std::rethrow_exception(Error_);
  }

  // Whether the run took place (false: its console could not be started).
  bool Started() const { return Started_; }

private:
  enum class TJobState { Waiting, Running, Done };
  struct TQueuedJob {
    std::string Path;
    TJobFootprint Footprint;
    uint64_t Number = 0;
    TJobState State = TJobState::Waiting;
    TJobOutcome Outcome;
  };

  // A path that joined the run's queue; the lock is held.
  void Enqueue(const std::string& path) {
    TQueuedJob job;
    job.Path = path;
    job.Footprint = FootprintOf(path);
    job.Number = NextNumber_++;
    Jobs_.push_back(std::move(job));
  }

  // The first job that may start, or none; the lock is held.
  TQueuedJob* NextToStart() {
    const size_t end = std::min(Jobs_.size(), kLookAhead);
    for (size_t at = 0; at < end; ++at) {
      TQueuedJob& job = Jobs_[at];
      if (job.State != TJobState::Waiting) continue;
      // The head always starts; the others only while the kept text is small.
      if (at > 0 && Console_.KeptBytes() > KeptTextLimit_) return nullptr;
      bool free = true;
      for (size_t before = 0; before < at && free; ++before)
        free = !JobsConflict(Jobs_[before].Footprint, job.Footprint);
      if (free) return &job;
    }
    return nullptr;
  }

  void Work() {
    std::unique_lock<std::mutex> lock(Mutex_);
    for (;;) {
      if (Jobs_.empty() || Error_) return;
      // Workers lent to a job's entries come back before another job starts.
      TQueuedJob* job = Running_ + Lent_ < Workers_ ? NextToStart() : nullptr;
      if (job == nullptr) {
        Changed_.wait(lock);
        continue;
      }
      job->State = TJobState::Running;
      ++Running_;
      const std::string path = job->Path;
      const uint64_t number = job->Number;
      const bool exclusive = job->Footprint.Exclusive;
      TJobContext context;
      context.State = &State_;
      context.IsQueued = [this](const std::string& other) {
        std::lock_guard<std::mutex> queueLock(Mutex_);
        return State_.ArchiveQueue.IndexOf(other) >= 0;
      };
      context.Ancestry = TakeAncestry(State_, path, context.IsNested);
      context.LendWorkers = [this](int wanted) { return Lend(wanted); };
      context.ReturnWorkers = [this](int count) { Return(count); };
      lock.unlock();

      TJobOutcome outcome;
      try {
        if (exclusive) {
          // Alone and at the head: everything before it is written, so it
          // writes straight to the console.
          TDirectOutput output(State_.Pauses);
          output.CarriedPercent = Console_.CarriedPercent();
          context.Output = &output;
          outcome = UnpackArchive(context, path);
          Host::FlushOut();
        } else {
          context.Output = &Console_.OutputOf(number);
          outcome = UnpackArchive(context, path);
        }
      } catch (...) {
        // Nothing a job lets through is expected: the run stops.
        lock.lock();
        --Running_;
        if (!Error_) Error_ = std::current_exception();
        Changed_.notify_all();
        lock.unlock();
        // Jobs that wait for their turn on the console would wait for ever.
        Console_.Drop();
        return;
      }

      lock.lock();
      // Jobs before it may have been committed meanwhile, never this one.
      const auto it = std::find_if(Jobs_.begin(), Jobs_.end(),
                                   [number](const TQueuedJob& queued) { return queued.Number == number; });
      const std::optional<uint8_t> lastPercent = outcome.LastPercent;
      it->Outcome = std::move(outcome);
      it->State = TJobState::Done;
      --Running_;
      Changed_.notify_all();
      Console_.Finish(number, lastPercent);
    }
  }

  // Workers that no job keeps busy, for a job to share its entries among.
  int Lend(int wanted) {
    std::lock_guard<std::mutex> lock(Mutex_);
    const int count = std::clamp(std::min(wanted, Workers_ - Running_ - Lent_), 0, wanted);
    Lent_ += count;
    return count;
  }

  void Return(int count) {
    std::lock_guard<std::mutex> lock(Mutex_);
    Lent_ -= count;
    Changed_.notify_all();
  }

  // On the console's thread, once the head job's text is written: its nested
  // archives join the queue and it leaves it.
  void Commit(uint64_t number) {
    std::lock_guard<std::mutex> lock(Mutex_);
    // The console writes the jobs in their order: only the head can be done.
    if (Jobs_.empty() || Jobs_.front().Number != number)
      BrokenInvariant("job " + std::to_string(number) + " committed when it was not the head of the queue");
    TQueuedJob& head = Jobs_.front();
    const size_t before = static_cast<size_t>(State_.ArchiveQueue.Count());
    QueueNestedArchives(State_, std::move(head.Outcome.Nested));
    for (int i = static_cast<int>(before); i < State_.ArchiveQueue.Count(); ++i) Enqueue(State_.ArchiveQueue.Item(i));
    const int index = State_.ArchiveQueue.IndexOf(head.Path);
    if (index >= 0) State_.ArchiveQueue.Delete(index);
    Jobs_.pop_front();
    Changed_.notify_all();
  }

  TRunState& State_;
  // The workers the run has: those asked for, or as many as the system started.
  int Workers_;
  const size_t KeptTextLimit_;
  bool Started_ = false;
  // Jobs running, and workers lent to them for their entries.
  int Running_ = 0;
  int Lent_ = 0;
  std::mutex Mutex_;
  std::condition_variable Changed_;
  // The run's queue, head first, with what each job may touch.
  std::deque<TQueuedJob> Jobs_;
  uint64_t NextNumber_ = 0;
  std::exception_ptr Error_;
  TOrderedConsole Console_;
};

}  // namespace

bool RunInParallel(TRunState& state, int workers) {
  TParallelRun run(state, workers);
  return run.Started();
}
