// One extraction job of the batch driver: unpacks one queued ZIP file into a
// folder named after it, beside it, and draws the console progress (one line
// per entry). Every entry that is not written is named in a failure report.
// With nested unpacking on, the ZIP files that come out of the archive are
// collected for the queue. A job owns all of its state, so that several can
// run at once; what it shares with the run comes in a TJobContext.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/BatchRun.h"
#include "driver/ConsoleText.h"
#include "driver/ContentFingerprint.h"
#include "driver/JobOutput.h"
#include "driver/NestedArchives.h"
#include "engine/archive/Archive.h"
#include "platform/Host.h"
#include "platform/Object.h"

// What a job works with, filled by the run before it starts.
struct TJobContext {
  // The run's switches, root folder and unreadable names; not changed while
  // jobs run.
  const TRunState* State = nullptr;
  TJobOutput* Output = nullptr;
  // Whether the run's queue holds a path; taken under the run's lock.
  std::function<bool(const std::string&)> IsQueued;
  // For an archive big enough to share its entries among threads: the run
  // lends the job up to the number of workers asked for while they have
  // nothing else to do, and takes them back. Not set for a run on one worker.
  std::function<int(int wanted)> LendWorkers;
  std::function<void(int count)> ReturnWorkers;
  // For a nested archive: the fingerprints of the archives it came out of.
  bool IsNested = false;
  std::vector<TContentFingerprint> Ancestry;
};

// What a job leaves for the run.
struct TJobOutcome {
  // The nested archives to queue, in order.
  std::vector<TNestedArchive> Nested;
  // The last archive percentage the job drew, if it drew one.
  std::optional<uint8_t> LastPercent;
};

// The progress of one job: its console lines, failure reports and nested
// archives, in the order the component's events come.
class TProgress : public TObject {
public:
  TProgress(TJobOutput& output, std::string targetFolder, TNestedArchives* nested);

  // Bound to the component's OnArchiveProgress: ends the console line and
  // writes the failure reports of the item that just ended; a nested archive
  // that the item wrote is collected.
  void HandleArchiveProgress(TObject* sender, uint8_t progress, bool& abort);
  // Bound to OnArchiveItemProgress: draws the item's line.
  void HandleItemProgress(TObject* sender, TAbArchiveItem* item, uint8_t progress, bool& abort);
  // Bound to OnProcessItemFailure: keeps a report of the item, with the
  // failure's message, for the end of its line.
  void HandleItemFailure(TAbArchiveItem* item, const std::string& message);
  // Writes the reports still kept.
  void WritePendingFailures();
  // Where an item of the archive lands: the target folder and the stored
  // name with host separators (the path that reports show).
  std::string ItemPath(TAbArchiveItem* item) const;
  // ItemPath as the system names the file it makes there, whole: the path
  // by which a nested archive is queued.
  std::string NestedArchivePath(TAbArchiveItem* item) const;

  // The last archive-level percentage, once the archive drew one; before
  // that the lines show the one the archives before it ended on.
  std::optional<uint8_t> OverallPercent;
  const std::string TargetFolder;
  bool NewItem = true;
  // Whether each line is flushed as it is drawn; a caller that draws lines
  // in bursts flushes them itself.
  bool FlushEachLine = true;
  // By item index: the target path of each item that the mask passes over
  // (empty for the others), and how many items are done.
  std::vector<std::string> PassedOver;
  size_t ItemsDone = 0;

private:
  TJobOutput& Output_;
  TNestedArchives* Nested_;
  // The item whose line is drawn, and whether it failed.
  TAbArchiveItem* CurrentItem_ = nullptr;
  bool CurrentFailed_ = false;
  // Failure reports not yet written.
  std::string PendingFailures_;
};

// Unpacks the archive at path (a full host path) into its target folder.
// Every failure is written as two lines.
TJobOutcome UnpackArchive(const TJobContext& context, const std::string& path);

// The job of a run with one worker: unpacks the head of the queue, queues
// its nested archives and removes it from the queue.
void UnpackArchive(TRunState& state, TDirectOutput& output, const std::string& path);

// The folder an archive unpacks into: beside it, named after its file name up
// to the first dot. A name that begins with a dot (".zip", ".hidden.zip") is
// taken without its leading dots, so that no archive unpacks into the folder
// it lies in. The folder is named as the system makes it (see
// Host::PathAsCreated).
std::string TargetFolderOf(const std::string& archivePath);

class TAbUnZipper;
// Opens a queued archive in the component: a .zip by its content, and a
// split set's first part (.z01, queued for a set that lost its last part)
// as a split set.
void OpenQueuedArchive(TAbUnZipper& unzipper, const std::string& path);
