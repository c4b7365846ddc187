#include "engine/archive/TargetPath.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/archive/Archive.h"
#include "engine/util/FileOps.h"
#include "engine/util/WindowsPaths.h"
#include "platform/Errors.h"
#include "platform/Host.h"

bool IsSafeStoredPath(const std::string& windowsPath) {
  // A colon names a drive, or on Windows an alternate data stream; on other
  // hosts it is an ordinary name character unless it makes a drive prefix:
  // a letter and a colon that stand alone or before a separator ("C:",
  // "C:\\x"; the slashes are backslashes by now).
  const bool driveLetter = windowsPath.size() >= 2 && windowsPath[1] == ':' &&
                           ((windowsPath[0] >= 'A' && windowsPath[0] <= 'Z') ||
                            (windowsPath[0] >= 'a' && windowsPath[0] <= 'z'));
  const bool drivePrefix = driveLetter && (windowsPath.size() == 2 || windowsPath[2] == '\\');
  const bool colon = windowsPath.find(':') != std::string::npos;
  if (Host::WindowsStylePaths ? colon : drivePrefix) return false;
  if (windowsPath.compare(0, 2, "\\\\") == 0) return false;  // a UNC name
  if (windowsPath.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (start <= windowsPath.size()) {
    size_t end = windowsPath.find('\\', start);
    if (end == std::string::npos) end = windowsPath.size();
    if (windowsPath.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

bool NamesDevice(const std::string& windowsPath) {
  size_t start = 0;
  while (start <= windowsPath.size()) {
    size_t end = windowsPath.find('\\', start);
    if (end == std::string::npos) end = windowsPath.size();
    if (Host::IsDeviceName(windowsPath.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

namespace {

bool IsWindowsSeparator(char c) { return c == '\\'; }

// The segments of a path that name something: empty and "." segments are
// dropped, as the file system takes them.
std::vector<std::string> NamedSegments(const std::string& path, bool (*isSeparator)(char) = Host::IsPathSeparator) {
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    if (end > start && path.compare(start, end - start, ".") != 0) segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

}  // namespace

std::string WithoutEmptySegments(const std::string& windowsPath) {
  std::string kept;
  for (const std::string& segment : NamedSegments(windowsPath, IsWindowsSeparator)) {
    if (!kept.empty()) kept += '\\';
    kept += segment;
  }
  if (!kept.empty() && windowsPath.back() == '\\') kept += '\\';
  return kept;
}

bool LinkStaysInside(const std::string& base, const std::string& linkPath, const std::string& linkText) {
  if (linkText.empty() || linkText.find('\0') != std::string::npos || Host::IsAbsolutePath(linkText)) return false;
  if (linkPath.size() <= base.size() || linkPath.compare(0, base.size(), base) != 0) return false;
  if (!base.empty() && !Host::IsPathSeparator(base.back()) && !Host::IsPathSeparator(linkPath[base.size()]))
    return false;
  // The folders between base and the link, as the file system resolves
  // them; a ".." would have been refused before any link is made. The
  // link's own name is the last segment.
  std::vector<std::string> folders = NamedSegments(linkPath.substr(base.size()));
  if (folders.empty() || std::find(folders.begin(), folders.end(), "..") != folders.end()) return false;
  folders.pop_back();
  // Then the text, read from the link's folder: ".." may only climb back up
  // through those folders, before any name.
  bool climbing = true;
  for (const std::string& part : NamedSegments(linkText)) {
    if (part == "..") {
      if (!climbing || folders.empty()) return false;
      folders.pop_back();
      continue;
    }
    climbing = false;
    folders.push_back(part);
    // No folder it descends into (nor its end) may be a link already.
    std::string reached = base;
    for (const std::string& folder : folders) reached = Host::JoinPath(reached, folder);
    if (Host::IsSymbolicLink(reached)) return false;
  }
  return true;
}

bool TAbArchive::PrepareTarget(TAbArchiveItem* item, const std::string& newName, std::string& target) {
  const bool fromStoredName = newName.empty();
  if (!fromStoredName) {
    target = newName;
  } else {
    if (!item->NameFitsHost) throw EAbNameNotRepresentable();
    // Judge the stored name by the portable rules, in its Windows form.
    std::string name = item->GetStoredName();
    if (item->GetIsFolder() && !name.empty() && name.back() == '\\') name.pop_back();
    SlashesToBackslashes(name);
    if (!ExtractOptions.Contains(eoRestorePath)) {
      const size_t cut = name.find_last_of("\\:");
      if (cut != std::string::npos) name = name.substr(cut + 1);
    }
    if (!IsSafeStoredPath(name)) throw EAbUnsafeName();
    if (NamesDevice(name)) throw EAbDeviceName();
    // Empty and "." segments name nothing ("c//d.txt" is "c/d.txt"), as the
    // file system would take them; dropping them here keeps every check
    // below, the link check among them, on the path as it lands. A file
    // name made of nothing else names no file at all.
    name = WithoutEmptySegments(name);
    if (name.empty() && !item->GetIsFolder()) throw EAbUnsafeName();
    // Then make it a host path below the base directory: host separators,
    // and no leading separator that would make it absolute.
    name = Host::ToHostSeparators(name);
    size_t first = 0;
    while (first < name.size() && Host::IsPathSeparator(name[first])) ++first;
    target = name.substr(first);
    // A folder stored without a trailing slash (made on MS-DOS or Windows,
    // known by its attribute) is made all the same: its own path becomes
    // the folder part that is created below.
    if (item->GetIsFolder() && !target.empty() && !Host::IsPathSeparator(target.back()))
      target += Host::PathSeparator;
  }

  if (fromStoredName || !Host::IsAbsolutePath(target)) {
    if (!BaseDirectory_.empty()) target = Host::JoinPath(BaseDirectory_, target);
  }

  // The folder part: up to the last separator, which is dropped unless it is the root.
  std::string folder;
  const size_t cut = Host::LastSeparator(target);
  if (cut != std::string::npos) folder = target.substr(0, cut == 0 ? 1 : cut);
  const bool create = ExtractOptions.Contains(eoCreateDirs);
  bool confirm = true;

  if (fromStoredName && !folder.empty()) {
    // Each folder on the way is opened from the one above it without
    // following a symbolic link, made when it is missing, and the last one
    // is held open: the item is written through it.
    std::string failedAt;
    int error = 0;
    if (!BaseFolder_.IsOpen()) {
      // A base directory that could not be opened when it was set (it was
      // missing, say) is tried again, and made when folders may be.
      if (create && !BaseDirectory_.empty() && !IsExistingDirectory(BaseDirectory_))
        CreateDirectoryPath(BaseDirectory_, &CreatedFolders_);
      error = BaseFolder_.OpenRoot(BaseDirectory_);
      if (error != 0) failedAt = BaseDirectory_;
    }
    if (error == 0) error = TargetFolder_.Open(BaseFolder_, folder, create, &CreatedFolders_, failedAt);
    if (error == Host::ErrorLinkInPath) throw EAbLinkInPath();
    if (error != 0 && !create && (error == Host::ErrorNoSuchFolder || error == Host::ErrorNotAFolder)) throw EAbNoSuchDirectory();
    if (error != 0)
      throw EInOutError("Cannot create folder \"" + failedAt + "\". " + Host::ErrorText(error), error);
    if (OverwriteCheck == ocAlways ||
        (OverwriteCheck == ocWhenTargetExists && OnConfirmOverwrite && TargetFolder_.HoldsFile(target.substr(cut + 1))))
      AskOverwrite(target, confirm);
    return confirm;
  }

  TargetFolder_.Close();
  if (!folder.empty() && !IsExistingDirectory(folder)) {
    if (create)
      CreateDirectoryPath(folder, &CreatedFolders_);
    else
      throw EAbNoSuchDirectory();
  }
  if ((OverwriteCheck == ocWhenTargetExists && Host::FileExists(target)) || OverwriteCheck == ocAlways)
    AskOverwrite(target, confirm);
  return confirm;
}
