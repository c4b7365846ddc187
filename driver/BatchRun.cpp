#include "driver/BatchRun.h"

#include <set>

#include "driver/ShortPaths.h"
#include "engine/util/LittleEndian.h"
#include "engine/zip/ZipRecords.h"
#include "platform/Errors.h"
#include "platform/Host.h"
#include "platform/Streams.h"

const char* const BannerText =
    "Brindleway v1.0 - unpacks every ZIP archive in a folder. (c) The Brindleway developers\r\n";

const char* const UsageText =
    "\r\n"
    "Parametry:\r\n"
    "  brindleway dir [-r | -R]\r\n"
    "\r\n"
    "    dir = slozka, ve ktere se hledaji *.zip\r\n"
    "    -r  = projdou se rekurzivne vsechny podadresare\r\n"
    "    -R  = projdou se rekurzivne vsechny podadresare a pokud se\r\n"
    "          rozbali vnoreny *.zip, bude rozbalen i tento\r\n"
    "\r\n";

int TArchiveQueue::IndexOf(const std::string& text) const {
  for (size_t i = 0; i < Items_.size(); ++i)
    if (Host::SamePath(Items_[i], text)) return static_cast<int>(i);
  return -1;
}

void TArchiveQueue::Delete(int index) {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  Items_.erase(Items_.begin() + index);
}

const std::string& TArchiveQueue::Item(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return Items_[static_cast<size_t>(index)];
}

void ShowUsage() {
  Host::WriteOut(UsageText);
  Host::FlushOut();
}

namespace {

// The name without its last extension, in upper case.
std::string UpperStem(const std::string& name) {
  const size_t dot = name.rfind('.');
  return UpperCase1250(dot == std::string::npos ? name : name.substr(0, dot));
}

// Whether the file begins as the first part of a split set does.
bool BeginsWithSplitMarker(const std::string& path) {
  try {
    TFileStream stream(path, fmOpenRead | fmShareDenyNone);
    uint8_t head[4] = {0, 0, 0, 0};
    return stream.Read(head, 4) == 4 && LoadLE32(head) == SplitSetMarker;
  } catch (const EBaseException&) {
    return false;  // a FIFO, a device, no permission: not a part to read
  }
}

// A split set's first part (name.z01) whose last part (name.zip) is not in
// the folder.
bool IsFirstPartWithoutLastPart(const std::string& folder, const Host::TDirEntry& entry,
                                const std::vector<Host::TDirEntry>& entries) {
  if ((entry.Attributes & Host::faDirectory) != 0 || UpperCase1250(ExtractExtension(entry.Name)) != "Z01")
    return false;
  const std::string stem = UpperStem(entry.Name);
  for (const Host::TDirEntry& other : entries)
    if (UpperCase1250(ExtractExtension(other.Name)) == "ZIP" && UpperStem(other.Name) == stem) return false;
  return BeginsWithSplitMarker(IncludeSlash(folder) + entry.Name);
}

}  // namespace

void ScanFolder(TRunState& state, const std::string& folder) {
  const std::string base = IncludeSlash(ToShortText(folder));
  std::vector<Host::TDirEntry> entries;
  if (!Host::ListFolder(base, "*.*", entries)) return;
  for (const Host::TDirEntry& entry : entries) {
    if (entry.Name == "." || entry.Name == "..") continue;
    if (!entry.NameFitsHost) {
      // Listed with stand-ins, the name reaches no file, or another one: the
      // job reports it in its place in the queue.
      const bool isFolder = (entry.Attributes & Host::faDirectory) != 0;
      const bool wanted = isFolder ? (state.WalkSubfolders || state.UnpackNested) && !entry.IsSymbolicLink
                                 : UpperCase1250(ExtractExtension(entry.Name)) == "ZIP";
      if (wanted) {
        state.ArchiveQueue.Append(IncludeSlash(folder) + entry.Name);
        state.NamesOutsideCodePage.insert(IncludeSlash(folder) + entry.Name);
      }
      continue;
    }
    if ((entry.Attributes & Host::faDirectory) != 0) {
      // A link to a folder is neither walked (it could lead back up) nor a file.
      if ((state.WalkSubfolders || state.UnpackNested) && !entry.IsSymbolicLink)
        ScanFolder(state, IncludeSlash(folder) + entry.Name);
      continue;
    }
    // A split set is unpacked from its last part (.zip); a set that lost it
    // is read from its first part (.z01) instead.
    if (UpperCase1250(ExtractExtension(entry.Name)) == "ZIP" || IsFirstPartWithoutLastPart(folder, entry, entries))
      state.ArchiveQueue.Append(IncludeSlash(folder) + entry.Name);
  }
}

bool PrepareRun(const std::vector<std::string>& args, TRunState& state) {
  Host::WriteOut(BannerText);
  Host::FlushOut();
  if (args.empty()) {
    ShowUsage();
    return false;
  }
  state.RootFolder = ExpandFolderPath(ToShortText(args[0]));
  if (!FolderExists(state.RootFolder)) {
    ShowUsage();
    return false;
  }
  const std::string option = args.size() > 1 ? args[1] : std::string();
  if (option == "/r" || option == "-r" || option == "--r") state.WalkSubfolders = true;
  if (option == "-R" || option == "--R" || option == "/R") state.UnpackNested = true;

  ScanFolder(state, state.RootFolder);
  return true;
}

int RunBrindleway(const std::vector<std::string>& args, const TArchiveJob& job) {
  TRunState state;
  if (PrepareRun(args, state))
    while (state.ArchiveQueue.Count() > 0) job(state, state.ArchiveQueue.Item(0));
  Host::FlushOut();
  return 0;
}
