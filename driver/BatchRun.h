// The program's spine: banner and usage, the command line, the folder scan
// that queues every ZIP file, and the main loop that hands the head of the
// queue to the archive job until the queue is empty. The job itself is
// handed in, so that the loop can be driven without unpacking anything.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/ContentFingerprint.h"
#include "driver/FailurePauses.h"

// The paths of the archives still to unpack, head first. Appending never
// refuses a duplicate; look-ups compare paths as the host's file system
// does (exactly, where names are case-sensitive).
class TArchiveQueue {
public:
  void Append(const std::string& text) { Items_.push_back(text); }
  // Index of the first entry equal to text ignoring letter case, or -1.
  int IndexOf(const std::string& text) const;
  // Removes an entry and closes the gap; raises EListError out of range.
  void Delete(int index);
  int Count() const { return static_cast<int>(Items_.size()); }
  // Raises EListError out of range.
  const std::string& Item(int index) const;

private:
  std::vector<std::string> Items_;
};

// What one run works with.
struct TRunState {
  std::string RootFolder;
  bool WalkSubfolders = false;
  bool UnpackNested = false;
  TArchiveQueue ArchiveQueue;
  // For each queued nested archive: the fingerprints of the archive it came
  // out of and of every archive above that one.
  std::map<std::string, std::vector<TContentFingerprint>> NestedAncestry;
  // Queued paths of files (and folders to walk) whose names the host's
  // names cannot hold, as the listing shows them: reported, never opened.
  std::set<std::string> NamesOutsideCodePage;
  // How long the run pauses after an archive that failed, in milliseconds,
  // and the pauses it takes (on a terminal only, 5 seconds in all).
  int FailurePause = 500;
  TFailurePauses Pauses;
};

// Unpacks one archive. It must remove path from state.ArchiveQueue itself,
// and may append the paths of nested archives to it.
using TArchiveJob = std::function<void(TRunState& state, const std::string& path)>;

// The banner line and the usage text, byte for byte.
extern const char* const BannerText;
extern const char* const UsageText;

// Writes the usage text to standard output.
void ShowUsage();

// Appends the full path of every ZIP file in folder to the queue, and of those
// in every subfolder, depth first, when WalkSubfolders or UnpackNested is set.
// Entries come in the order the file system lists them, hidden ones included;
// symbolic links to folders are not walked. A folder that cannot be read adds
// nothing. A name that the host's names cannot hold is queued as the listing
// shows it and kept in NamesOutsideCodePage, so that the job reports it.
void ScanFolder(TRunState& state, const std::string& folder);

// The start of a run for the given arguments (without the program name):
// banner, argument checks and scan. False when the usage text was shown and
// there is nothing to unpack.
bool PrepareRun(const std::vector<std::string>& args, TRunState& state);

// The whole run on one worker: PrepareRun, then the main loop that hands the
// head of the queue to the job until the queue is empty. Returns the exit
// code, 0.
int RunBrindleway(const std::vector<std::string>& args, const TArchiveJob& job);
