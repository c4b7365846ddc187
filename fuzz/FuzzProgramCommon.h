// Shared driver of the whole-program fuzz targets (fuzz_archive, fuzz_split):
// a scratch set-up, one run of the program in process as `brindleway DIR -R`
// does (scan, queue, one job per archive, nested archives), without the
// pause after a failed archive, and the checks after it. The target writes
// its archive files into the scan folder and calls RunAndCheck, which aborts
// when one of these does not hold:
//  - nothing is created or changed outside the scan folder (the set-up holds
//    a sibling folder, and a symbolic link to it inside the scan folder);
//  - no temporary file is left, beside the targets or in TMPDIR;
//  - nothing printed holds a raw control byte (other than the line ends and
//    the carriage return that starts a progress line);
//  - per archive job: nothing is created, changed or removed outside the
//    archive's target folder; every file or link made in it is the target of
//    an entry, with the size that the central directory declares for one of
//    the entries that name it (never larger, never shorter); every folder
//    made in it is the target of an entry or lies on the way to one;
//  - per archive job: every entry is either written (its target is a folder
//    for a folder entry; for any other entry a file or link that the job
//    made or replaced) or named in a failure report (the report of the
//    entry's own path, or the report of the archive when the archive failed
//    as a whole);
//  - per archive job: no two entries that were written read the same bytes
//    of the archive: their local headers and data, counted over the parts as
//    they lie on disk one after the other (an archive of one part is one
//    file, whatever part numbers its entries name), do not meet.
// The entries and their declared sizes come from a separate open of the
// archive through the engine just before the job: the item list the job's
// own open reads from the same file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/LinkResolution.h"
#include <system_error>
#include <vector>

#include "driver/ArchiveJob.h"
#include "driver/BatchRun.h"
#include "engine/component/UnZipper.h"
#include "engine/util/Messages.h"
#include "engine/zip/ZipRecords.h"
#include "platform/Errors.h"
#include "platform/Host.h"

namespace bwfuzz {

namespace fs = std::filesystem;

struct TScratch {
  std::string Name;  // the target's name, for messages
  fs::path Root;
  fs::path In;
  fs::path Outside;
  fs::path Temp;
  int SavedStdout = -1;
  FILE* Printed = nullptr;
};

[[noreturn]] inline void Fail(const TScratch& s, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", s.Name.c_str(), what.c_str());
  std::abort();
}

// The scratch set-up of this process, made on first use: Root holds the scan
// folder In, the sibling Outside and the temporary folder Temp (TMPDIR); it
// lies in /dev/shm when there is one and is removed at a normal exit.
inline TScratch& Scratch(const std::string& targetName) {
  static TScratch scratch = [&targetName] {
    TScratch s;
    s.Name = targetName;
    const char* shm = "/dev/shm";
    const fs::path base = fs::is_directory(shm) ? fs::path(shm) : fs::temp_directory_path();
    s.Root = base / ("bw-" + targetName + "-" + std::to_string(::getpid()));
    s.In = s.Root / "in";
    s.Outside = s.Root / "outside";
    s.Temp = s.Root / "tmp";
    fs::remove_all(s.Root);
    fs::create_directories(s.In);
    fs::create_directories(s.Outside);
    fs::create_directories(s.Temp);
    ::setenv("TMPDIR", s.Temp.c_str(), 1);
    // The scratch folder goes when the run ends normally; after a finding
    // it stays for a look.
    static const std::string root = s.Root.string();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(root, ec);
    });
    InitMessages();
    // No terminal to ask on: a request for a missing part of a split set is
    // answered with Cancel, as in a batch run.
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) {
      ::dup2(devNull, STDIN_FILENO);
      ::close(devNull);
    }
    // What the program prints goes to a file of its own, read back per input.
    s.Printed = std::tmpfile();
    s.SavedStdout = ::dup(STDOUT_FILENO);
    return s;
  }();
  return scratch;
}

// Empties the scan folder but for the link to the sibling folder.
inline void ResetScanFolder(TScratch& s) {
  for (const auto& e : fs::directory_iterator(s.In)) fs::remove_all(e.path());
  fs::create_directory_symlink(s.Outside, s.In / "link");
}

inline void WriteInput(const TScratch& s, const fs::path& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail(s, "cannot write the input " + path.string());
  if (size > 0 && std::fwrite(data, 1, size, file) != size) Fail(s, "cannot write the input " + path.string());
  std::fclose(file);
}

// What a path is on disk, as far as the checks care.
struct TNode {
  char Kind = '?';  // 'f' file, 'd' folder, 'l' link, '?' anything else
  uint64_t Inode = 0;
  int64_t Size = 0;
  int64_t ChangeTime = 0;  // status change time in nanoseconds: any write, rename or chmod moves it
  bool operator==(const TNode& other) const {
    // A folder counts as changed only when it is replaced: its own times
    // move whenever an entry is added inside.
    if (Kind == 'd' && other.Kind == 'd') return Inode == other.Inode;
    return Kind == other.Kind && Inode == other.Inode && Size == other.Size && ChangeTime == other.ChangeTime;
  }
};

using TTree = std::map<std::string, TNode>;

inline void Walk(const std::string& folder, TTree& tree) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    TNode node;
    node.Kind = S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : '?';
    node.Inode = st.st_ino;
    node.Size = st.st_size;
    node.ChangeTime = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    tree[path] = node;
    if (node.Kind == 'd') Walk(path, tree);
  }
}

inline TTree Snapshot(const fs::path& folder) {
  TTree tree;
  Walk(folder.string(), tree);
  return tree;
}

// One entry of the archive, as the engine lists it.
struct TListedEntry {
  std::string ReportPath;  // the path its failure report names
  std::string Target;      // where it lands, normalised, without a trailing separator
  bool IsFolder = false;
  int64_t DeclaredSize = 0;
  uint32_t Disk = 0;  // the part its local header is in, as its directory record says
  int64_t Offset = 0;
  int64_t PackedSize = 0;
};

inline std::string Normalised(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Whether path is folder or lies below it (both normalised).
inline bool Inside(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// Lists the entries of the archive at path; false when it does not open.
// isSplitSet says whether it was opened as a set of several parts.
inline bool ListEntries(const std::string& path, const std::string& targetFolder, std::vector<TListedEntry>& out,
                        bool& isSplitSet) {
  out.clear();
  isSplitSet = false;
  try {
    TAbUnZipper unzipper;
    OpenQueuedArchive(unzipper, path);
    TAbArchive* archive = unzipper.CurrentArchive.get();
    if (archive == nullptr) return false;
    isSplitSet = archive->IsSplitSet;
    for (int32_t i = 0; i < archive->Count(); ++i) {
      TAbArchiveItem* item = archive->Contents->Items(i);
      const auto* zipItem = dynamic_cast<const TAbZipItem*>(item);
      const std::string name = Host::ToHostSeparators(item->GetStoredName());
      TListedEntry entry;
      entry.ReportPath = targetFolder + "/" + name;
      // Leading separators do not make the path absolute: it stays below
      // the target folder.
      const size_t first = name.find_first_not_of('/');
      entry.Target = Normalised(fs::path(targetFolder) / (first == std::string::npos ? "" : name.substr(first)));
      entry.IsFolder = item->GetIsFolder();
      entry.DeclaredSize = item->GetUnpackedSize();
      if (zipItem != nullptr) {
        entry.Disk = zipItem->DiskNumberStart();
        entry.Offset = zipItem->RelativeOffset();
        entry.PackedSize = zipItem->GetPackedSize();
      }
      out.push_back(entry);
    }
    return true;
  } catch (const std::exception&) {
    out.clear();
    return false;
  }
}

// Where each part of the split set that path belongs to starts when the
// parts are laid one after the other: the numbered parts beside it
// (name.z01, name.z02, ...) as far as they go, then name.zip when path is
// not itself a numbered part.
inline std::vector<int64_t> PartStarts(const std::string& path) {
  std::vector<int64_t> starts;
  const fs::path stem = fs::path(path).replace_extension();
  int64_t at = 0;
  std::error_code ec;
  for (int n = 1; n < 100; ++n) {
    char extension[8];
    std::snprintf(extension, sizeof extension, ".z%02d", n);
    fs::path part = stem;
    part += extension;
    if (!fs::is_regular_file(part, ec)) break;
    starts.push_back(at);
    at += static_cast<int64_t>(fs::file_size(part, ec));
  }
  starts.push_back(at);
  return starts;
}

// Fails when two written entries read the same bytes of the archive. Of each
// entry only what it surely reads is counted: its header's fixed 30 bytes
// and as many more as its compressed data, from where its header starts.
inline void CheckNoSharedBytes(const TScratch& s, const std::string& path, bool isSplitSet,
                               const std::vector<const TListedEntry*>& written) {
  const std::vector<int64_t> starts = isSplitSet ? PartStarts(path) : std::vector<int64_t>{0};
  std::vector<std::pair<int64_t, int64_t>> ranges;
  for (const TListedEntry* e : written) {
    const size_t part = isSplitSet ? e->Disk : 0;
    if (part >= starts.size()) Fail(s, "an entry was written from a part that is not there: " + e->ReportPath);
    const int64_t from = starts[part] + e->Offset;
    ranges.emplace_back(from, from + 30 + e->PackedSize);
  }
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].first < ranges[i - 1].second)
      Fail(s, "two written entries read the same bytes of " + path + " (at " + std::to_string(ranges[i].first) +
                  ")");
}

inline std::string ReportOf(const std::string& path) { return "  - EXCEPTION: " + ConsoleText(path) + "\r\n"; }

// The standard output position (the capture file is shared with it).
inline int64_t PrintedSoFar(const TScratch& s) {
  std::fflush(stdout);
  return static_cast<int64_t>(::lseek(::fileno(s.Printed), 0, SEEK_CUR));
}

inline std::string PrintedSince(const TScratch& s, int64_t from) {
  std::fflush(stdout);
  const int64_t to = PrintedSoFar(s);
  std::string text(static_cast<size_t>(to > from ? to - from : 0), '\0');
  if (!text.empty() &&
      ::pread(::fileno(s.Printed), text.data(), text.size(), static_cast<off_t>(from)) != static_cast<ssize_t>(text.size()))
    Fail(s, "could not read back what was printed");
  return text;
}

// The checks of one archive job, around UnpackArchive.
inline void CheckedJob(TScratch& s, TRunState& state, TDirectOutput& output, const std::string& queuedPath) {
  // A copy: the caller's text lives in the queue, which the job shortens.
  const std::string path = queuedPath;
  const std::string targetFolder = TargetFolderOf(path);
  const std::string target = Normalised(targetFolder);
  std::vector<TListedEntry> entries;
  bool isSplitSet = false;
  const bool opens = ListEntries(path, targetFolder, entries, isSplitSet);
  const TTree before = Snapshot(s.In);
  const int64_t printedFrom = PrintedSoFar(s);

  UnpackArchive(state, output, path);

  const std::string printed = PrintedSince(s, printedFrom);
  const TTree after = Snapshot(s.In);
  const bool archiveReported = printed.find(ReportOf(path)) != std::string::npos;
  if (!opens && !archiveReported) Fail(s, "an archive that does not open was not reported: " + path);

  // What the job made, changed or removed.
  std::map<std::string, TNode> made;
  for (const auto& [p, node] : after) {
    const auto old = before.find(p);
    if (old == before.end() || !(old->second == node)) made[Normalised(p)] = node;
  }
  for (const auto& [p, node] : before)
    if (after.find(p) == after.end() && !Inside(Normalised(p), target))
      Fail(s, "removed outside the archive's target folder: " + p);

  std::map<std::string, std::vector<const TListedEntry*>> byTarget;
  for (const TListedEntry& e : entries) byTarget[e.Target].push_back(&e);

  for (const auto& [p, node] : made) {
    if (!Inside(p, target)) Fail(s, "made or changed outside the archive's target folder " + target + ": " + p);
    if (node.Kind == 'l') {
      // A link left in the target folder must lead inside it, as the system
      // resolves it. One that cannot be resolved (a loop) leads nowhere.
      std::error_code ec;
      const std::string resolved = Normalised(bwtest::ResolvedLinkTarget(p, ec));
      std::error_code ecTarget;
      const std::string home = Normalised(fs::weakly_canonical(target, ecTarget));
      if (!ec && !ecTarget && !Inside(resolved, home))
        Fail(s, "a link that leads outside the archive's target folder was left: " + p + " -> " + resolved);
    }
    if (node.Kind == 'd') {
      if (p == target) continue;
      bool needed = false;
      for (const TListedEntry& e : entries) needed = needed || Inside(e.Target, p);
      if (!needed) Fail(s, "a folder that no entry needs was made: " + p);
      continue;
    }
    const auto named = byTarget.find(p);
    if (named == byTarget.end()) Fail(s, "a file that no entry names was written: " + p);
    // Entries of the same name may declare different sizes: the file must
    // have the size of one of them.
    bool sizeFits = false;
    int64_t largest = -1;
    for (const TListedEntry* e : named->second) {
      if (e->IsFolder) continue;
      largest = std::max(largest, e->DeclaredSize);
      sizeFits = sizeFits || e->DeclaredSize == node.Size;
    }
    if (node.Size > largest)
      Fail(s, p + " was written larger than its entry declares: " + std::to_string(node.Size) + " bytes, declared " +
                  std::to_string(largest));
    if (!sizeFits)
      Fail(s, p + " was written with " + std::to_string(node.Size) + " bytes; no entry of its name declares that size");
  }

  if (archiveReported) return;
  // The entries written and not reported: each was read from the archive.
  std::vector<const TListedEntry*> readFrom;
  for (const TListedEntry& e : entries) {
    bool written;
    if (e.IsFolder) {
      const auto now = after.find(e.Target);
      written = e.Target == target || (now != after.end() && now->second.Kind == 'd');
    } else {
      const auto changed = made.find(e.Target);
      written = changed != made.end() && (changed->second.Kind == 'f' || changed->second.Kind == 'l');
    }
    const bool reported = printed.find(ReportOf(e.ReportPath)) != std::string::npos;
    if (!written && !reported) Fail(s, "an entry was neither written nor reported: " + e.ReportPath);
    if (written && !reported && !e.IsFolder) readFrom.push_back(&e);
  }
  CheckNoSharedBytes(s, path, isSplitSet, readFrom);
}

// Runs the program on the scan folder with -R and checks the result.
inline void RunAndCheck(TScratch& s) {
  // Standard output into the capture file, from its start.
  std::fflush(stdout);
  if (::ftruncate(::fileno(s.Printed), 0) != 0) Fail(s, "cannot reset the capture file");
  ::lseek(::fileno(s.Printed), 0, SEEK_SET);
  ::dup2(::fileno(s.Printed), STDOUT_FILENO);

  TFailurePauses noPauses(false, Host::Pause);
  TDirectOutput output(noPauses);
  RunBrindleway({s.In.string(), "-R"}, [&s, &output](TRunState& state, const std::string& path) {
    state.FailurePause = 0;
    CheckedJob(s, state, output, path);
  });
  const std::string printed = PrintedSince(s, 0);
  ::dup2(s.SavedStdout, STDOUT_FILENO);

  // Only the scan folder, the sibling and the temporary folder at the top.
  for (const auto& e : fs::directory_iterator(s.Root)) {
    const fs::path p = e.path();
    if (p != s.In && p != s.Outside && p != s.Temp) Fail(s, "created outside the scan folder: " + p.string());
  }
  if (!fs::is_empty(s.Outside)) Fail(s, "written through the link into the sibling folder");
  if (!fs::is_empty(s.Temp)) Fail(s, "a temporary file was left in TMPDIR");
  // Every temporary file the program makes is tracked until it is removed
  // or renamed into place.
  if (Host::TrackedTempFileCount() != 0) Fail(s, "a temporary file was left beside a target");
  if (!fs::is_symlink(s.In / "link")) Fail(s, "the link in the scan folder was replaced");
  for (unsigned char c : printed)
    if ((c < 0x20 && c != '\r' && c != '\n') || c == 0x7F) Fail(s, "a raw control byte was printed");
}

}  // namespace bwfuzz
