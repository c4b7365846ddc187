// One extraction job of the batch driver: unpacks one queued ZIP file into a
// folder named after it, beside it, and draws the console progress (one line
// per entry). Every entry that is not written is named in a failure report.
// With nested unpacking on, ZIP files that come out of the archive are queued
// for later jobs. TProgress is the run's progress state; it lives for the
// whole run and is shared by every job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/BatchRun.h"
#include "driver/ConsoleText.h"
#include "driver/ContentFingerprint.h"
#include "engine/archive/Archive.h"
#include "platform/Host.h"
#include "platform/Object.h"

class TProgress : public TObject {
public:
  // Bound to the component's OnArchiveProgress: ends the console line and
  // writes the failure reports of the item that just ended.
  void HandleArchiveProgress(TObject* sender, uint8_t progress, bool& abort);
  // Bound to OnArchiveItemProgress: draws the item's line; tests the first
  // item after each archive progress event for a nested archive, and queues
  // it by the path it lands under.
  void HandleItemProgress(TObject* sender, TAbArchiveItem* item, uint8_t progress, bool& abort);
  // Bound to OnProcessItemFailure: keeps a report of the item, with the
  // failure's message, for the end of its line; a nested archive queued from
  // the item is taken off the queue again.
  void HandleItemFailure(TAbArchiveItem* item, const std::string& message);
  // Writes the reports still kept.
  void WritePendingFailures();
  // Where an item of the current archive lands: the target folder and the
  // stored name with host separators (the path that reports show).
  std::string ItemPath(TAbArchiveItem* item) const;
  // ItemPath as the system names the file it makes there, whole: the path
  // by which a nested archive is queued.
  std::string NestedArchivePath(TAbArchiveItem* item) const;

  // The last archive-level percentage; carried from one archive to the next.
  uint8_t OverallPercent = 0;
  std::string TargetFolder;
  bool NewItem = false;
  // The run whose queue and switches the handlers use; set by each job.
  TRunState* RunState = nullptr;
  // The job's archive, and the fingerprints of the archives it came out of.
  std::string ArchivePath;
  std::vector<TContentFingerprint> Ancestry;
  // The job's own fingerprint, taken once when first needed.
  TContentFingerprint OwnFingerprint;
  bool OwnFingerprintTried = false;
  bool OwnFingerprintKnown = false;
  // The nested archives this job queued.
  std::vector<std::string> QueuedHere;
  // A nested archive of the current item whose path is too long to queue;
  // reported at the end of its line unless the item failed.
  std::string NotQueued;
  // Failure reports not yet written.
  std::string PendingFailures;
  // How long the run pauses after an archive that failed, in milliseconds.
  int FailurePause = 500;
  // By item index: the target path of each item that the mask passes over
  // (empty for the others), and how many items are done.
  std::vector<std::string> PassedOver;
  size_t ItemsDone = 0;
};

// Unpacks the archive at path (a full host path) into its target folder and
// removes path from the run's queue. Every failure is written as two lines.
void UnpackArchive(TRunState& state, TProgress& progress, const std::string& path);

// The folder an archive unpacks into: beside it, named after its file name up
// to the first dot. A name that begins with a dot (".zip", ".hidden.zip") is
// taken without its leading dots, so that no archive unpacks into the folder
// it lies in. The folder is named as the system makes it (see
// Host::PathAsCreated).
std::string TargetFolderOf(const std::string& archivePath);
