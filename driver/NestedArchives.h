// What -R queues: the ZIP files that come out of an archive, each with the
// fingerprints of the archives it came out of (an archive with the content
// of one of them is not unpacked again). A job collects its nested archives
// as their entries are written; the run adds them to the queue when the job
// is done, in the order a one-worker run queues them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "driver/BatchRun.h"
#include "driver/ContentFingerprint.h"

struct TNestedArchive {
  std::string Path;
  std::vector<TContentFingerprint> Ancestry;
};

class TNestedArchives {
public:
  // isQueued tells whether the run's queue holds a path (see
  // TArchiveQueue::IndexOf); the job's own archive and its ancestry are
  // what its nested archives come out of.
  TNestedArchives(std::function<bool(const std::string&)> isQueued, std::string archivePath,
                  std::vector<TContentFingerprint> ancestry);

  // An entry that was written to path. A ZIP file that is not queued yet is
  // kept for the queue; true when it would be queued but its path is too
  // long for its job to see it whole.
  bool EntryWritten(const std::string& path);

  // The job's archive: what it came out of, and its fingerprint when first needed.
  const std::vector<TContentFingerprint>& Ancestry() const { return Ancestry_; }
  bool OwnFingerprint(TContentFingerprint& fingerprint);

  // The nested archives found, in order.
  std::vector<TNestedArchive> Found;

private:
  std::function<bool(const std::string&)> IsQueued_;
  std::string ArchivePath_;
  std::vector<TContentFingerprint> Ancestry_;
  TContentFingerprint Own_;
  bool OwnTried_ = false;
  bool OwnKnown_ = false;
};

// Takes the ancestry kept for a queued nested archive (none for a scanned one).
std::vector<TContentFingerprint> TakeAncestry(TRunState& state, const std::string& path, bool& isNested);

// A job's nested archives join the end of the queue.
void QueueNestedArchives(TRunState& state, std::vector<TNestedArchive>&& found);
