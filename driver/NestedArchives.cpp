/*
 * Picks out the ZIP files among a job's written entries and hands their ancestry on to the jobs
 * that will unpack them. EntryWritten only collects them in Found and leaves the queue alone.
 * QueueNestedArchives then appends the paths and files each ancestry under its path, where
 * TakeAncestry finds and removes it.
 */
#include "driver/NestedArchives.h"

#include <algorithm>

#include "driver/ShortPaths.h"

TNestedArchives::TNestedArchives(std::function<bool(const std::string&)> isQueued, std::string archivePath,
                                 std::vector<TContentFingerprint> ancestry)
    : IsQueued_(std::move(isQueued)), ArchivePath_(std::move(archivePath)), Ancestry_(std::move(ancestry)) {}

bool TNestedArchives::EntryWritten(const std::string& path) {
  if (UpperCase1250(ExtractExtension(path)) != "ZIP") return false;
  const bool foundHere = std::any_of(Found.begin(), Found.end(), [&path](const TNestedArchive& nested) {
    return Host::SamePath(nested.Path, path);
  });
  if (foundHere || IsQueued_(path)) return false;
  // Its job would see the path cut to a short text's length.
  if (path.size() > ShortTextLimit()) return true;
  // Works on a copy: Ancestry_ stays without the archive's own fingerprint, so a second nested ZIP
  // does not get it twice.
  std::vector<TContentFingerprint> ancestry = Ancestry_;
  TContentFingerprint own;
  if (OwnFingerprint(own)) ancestry.push_back(own);
  Found.push_back({path, std::move(ancestry)});
  return false;
}

bool TNestedArchives::OwnFingerprint(TContentFingerprint& fingerprint) {
  if (!OwnTried_) {
    // Set before the attempt, so that a failed fingerprint is not tried again for the next nested
    // ZIP.
    OwnTried_ = true;
    OwnKnown_ = FingerprintOf(ArchivePath_, Own_);
  }
  fingerprint = Own_;
  return OwnKnown_;
}

std::vector<TContentFingerprint> TakeAncestry(TRunState& state, const std::string& path, bool& isNested) {
  const auto nested = state.NestedAncestry.find(path);
  isNested = nested != state.NestedAncestry.end();
  if (!isNested) return {};
  // Moved out first, since erase destroys the element.
  std::vector<TContentFingerprint> ancestry = std::move(nested->second);
  state.NestedAncestry.erase(nested);
  return ancestry;
}

void QueueNestedArchives(TRunState& state, std::vector<TNestedArchive>&& found) {
  // The job found them not queued; nothing since has queued a path in its folder.
  for (TNestedArchive& nested : found) {
    state.ArchiveQueue.Append(nested.Path);
    state.NestedAncestry[nested.Path] = std::move(nested.Ancestry);
  }
}
