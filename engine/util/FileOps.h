// The file operations of extraction on host paths: folder tests and
// creation, sizes, dates, attributes, copies, flushing and temporary names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// True when path names an existing folder; no character is a wildcard here.
bool IsExistingDirectory(const std::string& path);
// Creates every missing folder of an absolute host path, shallowest first,
// and adds the folders it made to created when given. When one cannot be
// made, removes the ones this call made and raises EInOutError with the
// operating-system code.
void CreateDirectoryPath(const std::string& path, std::vector<std::string>* created = nullptr);
// The prefixes that CreateDirectoryPath walks, shallowest first, for a path
// written with the given separator. With '\\' the first prefix is the one
// before the 2nd backslash, or before the 5th when the path holds two
// backslashes in a row (a UNC server and share are never created); with '/'
// it is the one before the 2nd slash of an absolute path (the 1st of a
// relative one). The last prefix is the whole path.
std::vector<std::string> DirectoryPathPrefixes(const std::string& path, char separator);
int64_t FileSizeOf(const std::string& fileName);
int SetFileDosDateTime(const std::string& fileName, uint32_t dosDateTime);

// When an entry was last changed: its local MS-DOS date and time, and, when
// the archive also gives it in UTC, that time, which is taken first.
struct TEntryTime {
  uint32_t DosDateTime = 0;
  bool HasUtc = false;
  int64_t UtcSeconds = 0;  // since 1970-01-01 00:00:00 UTC
  uint32_t Nanoseconds = 0;
};
// Set a file's modification time from an entry's time: the UTC time when
// there is one and the file system takes it, otherwise the MS-DOS date and
// time. Return 0 or the operating-system error code.
int SetFileEntryTime(const std::string& fileName, const TEntryTime& time);
int SetHandleEntryTime(int handle, const TEntryTime& time);
int SetFileAttributesTo(const std::string& fileName, uint32_t attributes);
bool CopyFileTo(const std::string& source, const std::string& target, bool failIfExists);
// Hands the file's buffers to the kernel; raises EOSError on failure.
void FlushFile(int handle);
std::string CreateTempFileName(const std::string& directory, bool create);
