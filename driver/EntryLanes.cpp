#include "driver/EntryLanes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/util/Percent.h"
#include "platform/Host.h"

namespace {

// Below these an archive is unpacked by one thread: each lane reads the
// directory again and starts a thread, which small archives do not repay.
constexpr int32_t kEntriesPerLane = 16;
constexpr int64_t kBytesPerLane = 1 << 20;
// Each lane reads the directory for itself (about 650 bytes an entry): all
// lanes together hold at most this many entries, so an archive of more than
// half of it is unpacked by one thread.
constexpr int64_t kEntriesInAllLanes = 120000;
// An entry this big shows its progress as it comes, not when it is done.
constexpr int64_t kLiveEntryBytes = 1 << 20;
// How long the playback waits before it looks at the small entries again.
constexpr std::chrono::milliseconds kPlaybackPause(5);

// What the component reported of one entry, in order.
struct TEntryEvent {
  bool IsFailure = false;
  uint8_t Percent = 0;
  std::string Message;
};

struct TEntryRecord {
  std::vector<TEntryEvent> Events;
  bool Done = false;
  // An exception that ended the entry loop at this entry.
  std::exception_ptr Fatal;
};

class TLanes {
public:
  TLanes(const TAbUnZipper& main, int32_t count, int lanes)
      : Main_(main), ArchivePath_(main.GetFileName()), Count_(count), Records_(static_cast<size_t>(count)),
        Dates_(static_cast<size_t>(lanes)), Running_(lanes) {
    // A lane that the system does not start leaves its entries to the others.
    for (int lane = 0; lane < lanes; ++lane) {
      try {
        Threads_.emplace_back([this, lane] { Run(lane); });
      } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(Mutex_);
        Running_ -= lanes - lane;
        break;
      }
    }
  }
  // How many lanes run.
  size_t Started() const { return Threads_.size(); }
  ~TLanes() { Join(); }

  // Stops the lanes after the entries they are on and waits for them.
  void Join() {
    Stop_ = true;
    for (std::thread& thread : Threads_)
      if (thread.joinable()) thread.join();
  }

  // Waits until the entry has events past consumed, or is done; takes them.
  // Returns the entry's record once it is done (the events taken are its
  // last), else null. Before it waits, beforeWaiting shows what was played
  // back so far.
  const TEntryRecord* TakeEvents(int32_t index, size_t& consumed, std::vector<TEntryEvent>& fresh,
                                 const std::function<void()>& beforeWaiting) {
    std::unique_lock<std::mutex> lock(Mutex_);
    TEntryRecord& record = Records_[static_cast<size_t>(index)];
    const auto ready = [&] { return record.Events.size() > consumed || record.Done || Running_ == 0; };
    if (!ready()) {
      lock.unlock();
      beforeWaiting();
      lock.lock();
      // Small entries wake nobody: the playback looks again a moment later,
      // so that their lines come in bursts rather than a wake-up each.
      WaitingFor_ = index;
      while (!ready()) Changed_.wait_for(lock, kPlaybackPause);
      WaitingFor_ = -1;
    }
    fresh.assign(record.Events.begin() + static_cast<std::ptrdiff_t>(consumed), record.Events.end());
    consumed = record.Events.size();
    if (record.Done) return &record;
    if (fresh.empty() && Running_ == 0) {
      // Every lane ended without reaching this entry: none could open the archive.
      if (OpenFailure_) std::rethrow_exception(OpenFailure_);
      throw std::runtime_error("The archive could not be opened again");
    }
    return nullptr;
  }

  // Drops what was kept of an entry once it is played back.
  void Forget(int32_t index) {
    std::lock_guard<std::mutex> lock(Mutex_);
    Records_[static_cast<size_t>(index)].Events = std::vector<TEntryEvent>();
  }

  std::vector<TAbArchive::TFolderDate> FolderDates() {
    std::vector<TAbArchive::TFolderDate> all;
    for (auto& dates : Dates_) std::move(dates.begin(), dates.end(), std::back_inserter(all));
    return all;
  }

private:
  // The events of a big entry are shown as they come, and wake the
  // playback; a small entry's are kept by the lane until it is done.
  void Record(int32_t index, TEntryEvent event, bool live, std::vector<TEntryEvent>& kept) {
    if (!live) {
      kept.push_back(std::move(event));
      return;
    }
    std::lock_guard<std::mutex> lock(Mutex_);
    Records_[static_cast<size_t>(index)].Events.push_back(std::move(event));
    if (index == WaitingFor_) Changed_.notify_all();
  }

  void Run(int lane) {
    try {
      TAbUnZipper unzipper;
      int32_t current = -1;
      bool live = false;
      std::vector<TEntryEvent> kept;
      try {
        unzipper.SetFileName(ArchivePath_);
        // Into the folder the job's own component holds: never one that
        // took the target folder's name since.
        unzipper.ShareBaseDirectory(Main_);
        unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
        if (unzipper.Count() != Count_) throw std::runtime_error("The archive changed while it was read");
      } catch (...) {
        std::lock_guard<std::mutex> lock(Mutex_);
        if (!OpenFailure_) OpenFailure_ = std::current_exception();
        throw;
      }
      unzipper.OnArchiveItemProgress = [this, &current, &live, &kept](TObject*, TAbArchiveItem*, uint8_t percent,
                                                                      bool&) {
        Record(current, {false, percent, std::string()}, live, kept);
      };
      unzipper.OnProcessItemFailure = [this, &current, &live, &kept, &unzipper](
                                          TObject*, TAbArchiveItem*, TAbProcessType, TAbErrorClass, int32_t) {
        Record(current,
               {true, 0, unzipper.CurrentArchive ? unzipper.CurrentArchive->ItemFailureMessage : std::string()}, live,
               kept);
      };
      for (;;) {
        if (Stop_) break;
        current = Next_.fetch_add(1);
        if (current >= Count_) break;
        live = unzipper.CurrentArchive->Contents->Items(current)->GetUnpackedSize() >= kLiveEntryBytes;
        std::exception_ptr fatal;
        try {
          unzipper.ExtractItem(current);
        } catch (...) {
          fatal = std::current_exception();
          // The loop of one thread ends here: no later entry is started.
          Stop_ = true;
        }
        std::lock_guard<std::mutex> lock(Mutex_);
        TEntryRecord& record = Records_[static_cast<size_t>(current)];
        std::move(kept.begin(), kept.end(), std::back_inserter(record.Events));
        kept.clear();
        record.Fatal = fatal;
        record.Done = true;
        if (live && current == WaitingFor_) Changed_.notify_all();
      }
      Dates_[static_cast<size_t>(lane)] = unzipper.TakeFolderDates();
    } catch (...) {
      // A lane that cannot open the archive leaves its entries to the others.
    }
    std::lock_guard<std::mutex> lock(Mutex_);
    --Running_;
    Changed_.notify_all();
  }

  const TAbUnZipper& Main_;
  const std::string ArchivePath_;
  const int32_t Count_;
  std::mutex Mutex_;
  std::condition_variable Changed_;
  std::vector<TEntryRecord> Records_;
  std::vector<std::vector<TAbArchive::TFolderDate>> Dates_;
  std::atomic<int32_t> Next_{0};
  std::atomic<bool> Stop_{false};
  int Running_;
  // The entry the playback waits for, or -1; only its news wake it.
  int32_t WaitingFor_ = -1;
  std::exception_ptr OpenFailure_;
  std::vector<std::thread> Threads_;
};

// Removes the folders made before the lanes that hold nothing and are no
// written folder entry's own: one thread would not have left them (it makes
// a folder for the first entry written in it, and removes the folders it
// made for an entry that failed when they stay empty). The deepest go first.
void RemoveFoldersLeftEmpty(const TAbUnZipper& unzipper, const std::vector<std::string>& made,
                            const std::set<std::string>& kept) {
  std::vector<std::string> unwanted;
  for (const std::string& folder : made)
    if (kept.count(folder) == 0) unwanted.push_back(folder);
  unzipper.RemoveEmptyFolders(unwanted);
}

}  // namespace

int LanesWorthFor(int32_t entries, int64_t unpackedBytes) {
  if (entries <= 0) return 1;
  const int64_t byEntries = entries / kEntriesPerLane;
  const int64_t byBytes = unpackedBytes / kBytesPerLane;
  const int64_t byMemory = kEntriesInAllLanes / entries;
  return static_cast<int>(std::clamp<int64_t>(std::min({byEntries, byBytes, byMemory}), 1, 64));
}

bool UnpackInLanes(const TJobContext& context, TAbUnZipper& unzipper, TProgress& progress) {
  TAbArchive* archive = unzipper.CurrentArchive.get();
  if (!context.LendWorkers || archive == nullptr) return false;
  const int32_t count = archive->Count();
  int64_t unpacked = 0;
  for (int32_t i = 0; i < count; ++i) unpacked += std::max<int64_t>(archive->Contents->Items(i)->GetUnpackedSize(), 0);
  const int worth = LanesWorthFor(count, unpacked);
  if (worth < 2 || !unzipper.ItemsAreIndependent()) return false;
  const int lent = context.LendWorkers(worth - 1);
  if (lent <= 0) return false;
  struct TLentWorkers {
    const TJobContext& Context;
    int Count;
    ~TLentWorkers() { Context.ReturnWorkers(Count); }
  } lentWorkers{context, lent};

  std::vector<std::string> made;
  if (!unzipper.MakeItemFolders(made)) {
    // One thread reports the folder that cannot be made at its entry.
    RemoveFoldersLeftEmpty(unzipper, made, {});
    return false;
  }

  // The folder entries written, which stay even when empty.
  std::set<std::string> kept;
  {
    TLanes lanes(unzipper, count, lent + 1);
    if (lanes.Started() == 0) {
      // No lane could be started: one thread unpacks the archive after all.
      RemoveFoldersLeftEmpty(unzipper, made, {});
      return false;
    }
    bool abort = false;
    std::vector<TEntryEvent> fresh;
    // Lines are flushed when the playback has caught up with the lanes.
    progress.FlushEachLine = false;
    const std::function<void()> flush = [&context] { context.Output->Flush(); };
    // An exception that ended the loop at an entry, as it ends one thread's.
    std::exception_ptr fatal;
    for (int32_t i = 0; i < count; ++i) {
      TAbArchiveItem* item = archive->Contents->Items(i);
      const TEntryRecord* done = nullptr;
      size_t consumed = 0;
      bool failed = false;
      while (done == nullptr) {
        done = lanes.TakeEvents(i, consumed, fresh, flush);
        for (TEntryEvent& event : fresh) {
          failed = failed || event.IsFailure;
          if (event.IsFailure) {
            progress.HandleItemFailure(item, event.Message);
          } else {
            progress.HandleItemProgress(nullptr, item, event.Percent, abort);
          }
        }
      }
      fatal = done->Fatal;
      if (fatal) break;
      if (item->GetIsFolder() && !failed) kept.insert(unzipper.ItemTarget(i));
      lanes.Forget(i);
      progress.HandleArchiveProgress(nullptr, PercentOf(i + 1, count), abort);
    }
    if (!fatal) {
      progress.HandleArchiveProgress(nullptr, 100, abort);
      context.Output->Flush();
    }
    lanes.Join();
    RemoveFoldersLeftEmpty(unzipper, made, kept);
    unzipper.DateFolders(lanes.FolderDates());
    if (fatal) std::rethrow_exception(fatal);
  }
  return true;
}
