/*
 * File and folder helpers over Host. Creating a folder path splits it into prefixes, makes the
 * absent ones from the outermost inward and undoes its own work on failure. CreateDirectoryPath
 * and FlushFile turn a host error into an exception, while the time and attribute setters hand
 * back the host's result.
 */
#include "engine/util/FileOps.h"

#include <cstring>

#include "engine/util/Exceptions.h"
#include "platform/Errors.h"
#include "platform/Host.h"

bool IsExistingDirectory(const std::string& path) {
  // A plain existence test: "*" and "?" are ordinary characters of host names.
  return Host::FolderExists(path);
}

std::vector<std::string> DirectoryPathPrefixes(const std::string& path, char separator) {
  // The first n - 1 separators belong to the root, which is not listed: "C:\a\b" gives "C:\a" and
  // "C:\a\b", "\\srv\share\a\b" starts at "\\srv\share\a", and "/a/b" at "/a".
  std::vector<std::string> prefixes;
  int n;
  if (separator == '\\')
    n = path.find("\\\\") != std::string::npos ? 5 : 2;
  else
    n = (!path.empty() && path[0] == separator) ? 2 : 1;
  // Position of the n-th separator, then of each one after it.
  int seen = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != separator) continue;
    if (++seen >= n) prefixes.push_back(path.substr(0, i));
  }
  // The whole path has no separator after it, so the loop cannot yield it.
  prefixes.push_back(path);
  return prefixes;
}

void CreateDirectoryPath(const std::string& path, std::vector<std::string>* created) {
  if (IsExistingDirectory(path)) return;
  // Holds only folders made by this call, so a rollback cannot remove ones that were already
  // there.
  std::vector<std::string> made;
  for (const std::string& prefix : DirectoryPathPrefixes(path, Host::PathSeparator)) {
    if (prefix.empty() || IsExistingDirectory(prefix)) continue;
    const int error = Host::CreateFolder(prefix);
    if (error == 0) {
      made.push_back(prefix);
      continue;
    }
    // Someone else may have made it in the meantime.
    if (IsExistingDirectory(prefix)) continue;
    // Leave no chain of empty folders behind a path that cannot be made.
    for (auto it = made.rbegin(); it != made.rend(); ++it) Host::RemoveEmptyFolder(*it);
    throw EInOutError("Cannot create folder \"" + prefix + "\". " + Host::ErrorText(error), error);
  }
  // Reached only on success: a throw leaves the caller's list unchanged.
  if (created != nullptr) created->insert(created->end(), made.begin(), made.end());
}

int64_t FileSizeOf(const std::string& fileName) { return Host::GetFileSize(fileName); }

int SetFileDosDateTime(const std::string& fileName, uint32_t dosDateTime) {
  return Host::SetDosDateTime(fileName, dosDateTime);
}

int SetFileEntryTime(const std::string& fileName, const TEntryTime& time) {
  // A failed UTC call falls through to the DOS time, whose result is then returned.
  if (time.HasUtc && Host::SetUtcTime(fileName, time.UtcSeconds, time.Nanoseconds) == 0) return 0;
  return Host::SetDosDateTime(fileName, time.DosDateTime);
}

int SetHandleEntryTime(int handle, const TEntryTime& time) {
  if (time.HasUtc && Host::SetUtcTimeOfHandle(handle, time.UtcSeconds, time.Nanoseconds) == 0) return 0;
  return Host::SetDosDateTimeOfHandle(handle, time.DosDateTime);
}

int SetFileAttributesTo(const std::string& fileName, uint32_t attributes) {
  return Host::SetAttributes(fileName, attributes);
}

bool CopyFileTo(const std::string& source, const std::string& target, bool failIfExists) {
  return Host::CopyFile(source, target, failIfExists);
}

void FlushFile(int handle) {
  const int error = Host::FlushHandle(handle);
  if (error != 0) throw EOSError(std::string("Cannot flush file. ") + Host::ErrorText(error), error);
}

std::string CreateTempFileName(const std::string& directory, bool create) {
  // An empty or nonexistent directory falls back to the host's temporary folder.
  const std::string folder =
      (!directory.empty() && IsExistingDirectory(directory)) ? directory : Host::TempFolder();
  return Host::MakeTempFileName(folder, "VMS", create);
}
