// Windows implementation of the host services declared in platform/Host.h,
// through the ANSI entry points of the Win32 API: paths and names are byte
// strings in the system's ANSI code page.
#include "platform/Host.h"
#include "platform/HostShared.h"
#include "platform/windows/CodePageText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <random>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <tlhelp32.h>

// windows.h names some entry points by macros that would rename the host
// functions of the same names.
#undef CopyFile
#undef DeleteFile
#undef ReplaceFile

namespace Host {

namespace {

int LastError() { return static_cast<int>(::GetLastError()); }

HANDLE SystemHandle(int handle) { return reinterpret_cast<HANDLE>(::_get_osfhandle(handle)); }

// The attributes of a path as the system keeps them, or INVALID_FILE_ATTRIBUTES.
DWORD RawAttributes(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return ::GetFileAttributesA(path.c_str());
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of a path's root: "C:\" 3, "C:" 2, "\\server\share\" up to and
// including the separator after the share, "\" 1, none 0.
size_t RootLength(const std::string& path) {
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':')
    return path.size() >= 3 && IsPathSeparator(path[2]) ? 3 : 2;
  if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
    size_t at = 2;
    for (int part = 0; part < 2; ++part) {
      while (at < path.size() && !IsPathSeparator(path[at])) ++at;
      if (at < path.size()) ++at;
    }
    return at;
  }
  return !path.empty() && IsPathSeparator(path[0]) ? 1 : 0;
}

// The folder part of a host path ("." when it has none).
std::string FolderOf(const std::string& path) {
  const size_t separator = LastSeparator(path);
  if (separator == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  if (separator + 1 <= RootLength(path)) return path.substr(0, separator + 1);
  return path.substr(0, separator);
}

// A random 8-digit hex text for unique names.
std::string RandomHex() {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}() ^ static_cast<uint64_t>(::GetCurrentProcessId()) << 32 ^
                                   static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  uint64_t value;
  {
    std::lock_guard<std::mutex> lock(mutex);
    value = generator();
  }
  char text[17];
  std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value & 0xFFFFFFFFu));
  return text;
}

// Read-only as the system sees it; checked by the program itself, because
// Wine run as root would write such a file all the same.
bool IsReadOnlyFile(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Whether an existing entry with these attributes may be replaced by a file of
// ours: never a folder, and never a read-only file, whoever runs the program.
bool MayBeReplaced(DWORD existing) {
  return (existing & FILE_ATTRIBUTE_DIRECTORY) == 0 && !IsReadOnlyFile(existing);
}

// Moves source over target when the target is missing or may be replaced.
bool RenameOver(const std::string& source, const std::string& target) {
  const DWORD existing = RawAttributes(target);
  if (existing != INVALID_FILE_ATTRIBUTES && !MayBeReplaced(existing)) return false;
  return ::MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// The attribute bits that SetFileAttributes takes.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Files are shared for reading, writing and deleting (see FileCalls.cpp).
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Makes a new file exclusively under a name that did not exist, prefix +
// 8 hex digits + ".tmp", in folder. Returns the open system handle with name
// set, or INVALID_HANDLE_VALUE with error set.
HANDLE CreateUniqueFile(const std::string& folder, const std::string& prefix, std::string& name, int& error) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    name = JoinPath(folder, prefix + RandomHex() + ".tmp");
    if (name.size() > MaxPathLength) {
      error = ERROR_FILENAME_EXCED_RANGE;
      break;
    }
    const HANDLE file = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    error = LastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  name.clear();
  return INVALID_HANDLE_VALUE;
}

// The FILETIME of a local MS-DOS date and time. Returns 0 or the error code.
int DosFileTime(uint32_t dosDateTime, FILETIME& universal) {
  FILETIME local;
  if (!::DosDateTimeToFileTime(static_cast<WORD>(dosDateTime >> 16), static_cast<WORD>(dosDateTime & 0xFFFF), &local))
    return LastError();
  if (!::LocalFileTimeToFileTime(&local, &universal)) return LastError();
  return 0;
}

// The FILETIME of a UTC time in seconds since 1970 (100-nanosecond ticks
// since 1601). Returns 0 or ERROR_INVALID_PARAMETER for one it cannot hold.
int UtcFileTime(int64_t seconds, uint32_t nanoseconds, FILETIME& universal) {
  constexpr int64_t SecondsFrom1601To1970 = 11644473600;
  constexpr int64_t LastSecond = 0x7FFFFFFFFFFFFFFF / 10000000 - SecondsFrom1601To1970 - 1;
  if (nanoseconds >= 1000000000u || seconds < -SecondsFrom1601To1970 || seconds > LastSecond)
    return ERROR_INVALID_PARAMETER;
  const uint64_t ticks = static_cast<uint64_t>(seconds + SecondsFrom1601To1970) * 10000000u + nanoseconds / 100;
  universal.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  universal.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return 0;
}

int SetTimeOfSystemHandle(HANDLE file, int conversionError, const FILETIME& universal) {
  if (conversionError != 0) return conversionError;
  if (!::SetFileTime(file, nullptr, nullptr, &universal)) return LastError();
  return 0;
}

BOOL WINAPI RemoveTrackedFilesOnInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  RemoveTrackedFiles([](const char* path) { ::DeleteFileA(path); });
  // End as the interrupt would have ended the process without a handler.
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

void InstallInterruptCleanup() { ::SetConsoleCtrlHandler(RemoveTrackedFilesOnInterrupt, TRUE); }

// ---- Host paths ---------------------------------------------------------------

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAbsolutePath(const std::string& path) {
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && IsPathSeparator(path[2])) return true;
  return path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || IsPathSeparator(folder.back()) || (folder.size() == 2 && folder[1] == ':'))
    return folder + name;
  return folder + PathSeparator + name;
}

size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

std::string ToHostSeparators(std::string name) {
  for (char& c : name)
    if (c == '/') c = PathSeparator;
  return name;
}

// ---- Attributes ---------------------------------------------------------------

int64_t GetAttributes(const std::string& path) {
  const DWORD attributes = RawAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  return static_cast<int64_t>(attributes & faAnyFile);
}

bool FileExists(const std::string& path) {
  const int64_t attributes = GetAttributes(path);
  return attributes >= 0 && (attributes & faDirectory) == 0;
}

bool FolderExists(const std::string& path) {
  const int64_t attributes = GetAttributes(path);
  return attributes >= 0 && (attributes & faDirectory) != 0;
}

bool IsSymbolicLink(const std::string& path) {
  const DWORD attributes = RawAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

int ReplaceWithSymbolicLink(const std::string&, const std::string&) { return ERROR_NOT_SUPPORTED; }

int64_t FileSizeIfFile(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

int64_t GetFileSize(const std::string& path) {
  if (FolderExists(path)) return 0;
  return FileSizeIfFile(path);
}

// ---- Folders ----------------------------------------------------------------

bool ListFolder(const std::string& folder, const std::string& pattern, std::vector<TDirEntry>& entries) {
  entries.clear();
  const std::string search = JoinPath(folder.empty() ? std::string(".") : folder, pattern.empty() ? "*" : pattern);
  // Listed in UTF-16: the ANSI listing would give a best-fit stand-in ("O"
  // for an omega) for a name the ANSI code page cannot hold, which names
  // another file or none.
  WIN32_FIND_DATAW found;
  const HANDLE find = ::FindFirstFileW(CodePageToWide(search, CP_ACP).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    // An empty listing of an existing folder is still a listing.
    return ::GetLastError() == ERROR_FILE_NOT_FOUND && FolderExists(folder.empty() ? "." : folder);
  }
  do {
    TDirEntry entry;
    const std::wstring name = found.cFileName;
    entry.NameFitsHost = WideToCodePageExactly(name, CP_ACP, entry.Name);
    if (!entry.NameFitsHost) entry.Name = WideToCodePageShown(name, CP_ACP);
    entry.Attributes = found.dwFileAttributes & faAnyFile;
    entry.IsSymbolicLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entries.push_back(std::move(entry));
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  return true;
}

std::string CurrentFolder() {
  char buffer[MAX_PATH + 1];
  const DWORD length = ::GetCurrentDirectoryA(sizeof buffer, buffer);
  if (length == 0 || length >= sizeof buffer) return ".";
  return std::string(buffer, length);
}

std::string CurrentFolderOfDrive(int drive) {
  if (drive < 1 || drive > 26) return CurrentFolder();
  // The system keeps a current folder per drive; "X:" resolves to it.
  const char relative[3] = {static_cast<char>('A' + drive - 1), ':', '\0'};
  char buffer[MAX_PATH + 1];
  const DWORD length = ::GetFullPathNameA(relative, sizeof buffer, buffer, nullptr);
  if (length == 0 || length >= sizeof buffer) return std::string(relative) + "\\";
  std::string folder(buffer, length);
  if (folder.size() > 3 && IsPathSeparator(folder.back())) folder.pop_back();
  return folder;
}

std::string ProgramFolder() {
  char buffer[MAX_PATH + 1];
  const DWORD length = ::GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) return CurrentFolder();
  return FolderOf(std::string(buffer, length));
}

int CreateFolder(const std::string& path) {
  if (!::CreateDirectoryA(path.c_str(), nullptr)) return LastError();
  return 0;
}

std::string PathAsCreated(const std::string& path) {
  const size_t separator = LastSeparator(path);
  const size_t start = separator != std::string::npos ? separator + 1 : std::min(RootLength(path), path.size());
  size_t end = path.size();
  while (end > start && (path[end - 1] == '.' || path[end - 1] == ' ')) --end;
  return path.substr(0, end);
}

bool ReachesEntryByAlias(const std::string& path) {
  std::wstring given = CodePageToWide(path, CP_ACP);
  while (given.size() > 1 && (given.back() == L'\\' || given.back() == L'/')) given.pop_back();
  const DWORD size = ::GetLongPathNameW(given.c_str(), nullptr, 0);
  if (size == 0) return false;  // nothing there
  std::wstring own(size, L'\0');
  const DWORD length = ::GetLongPathNameW(given.c_str(), own.data(), size);
  if (length == 0 || length >= size) return false;
  own.resize(length);
  auto lastName = [](const std::wstring& p) {
    const size_t at = p.find_last_of(L"\\/");
    return at == std::wstring::npos ? p : p.substr(at + 1);
  };
  const std::wstring a = lastName(given);
  const std::wstring b = lastName(own);
  // The file system's own comparison: letter case aside, beyond ASCII too.
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) !=
         CSTR_EQUAL;
}

bool RemoveEmptyFolder(const std::string& path) { return ::RemoveDirectoryA(path.c_str()) != 0; }

bool IsEmptyFolder(const std::string& path) {
  if (!FolderExists(path)) return false;
  std::vector<TDirEntry> entries;
  if (!ListFolder(path, "*", entries)) return false;
  for (const TDirEntry& entry : entries)
    if (entry.Name != "." && entry.Name != "..") return false;
  return true;
}

bool ForceFolders(const std::string& path) {
  if (path.empty()) return false;
  if (FolderExists(path)) return true;
  std::string trimmed = path;
  while (trimmed.size() > RootLength(trimmed) && IsPathSeparator(trimmed.back())) trimmed.pop_back();
  if (trimmed.size() <= RootLength(trimmed)) return FolderExists(trimmed);
  const size_t separator = LastSeparator(trimmed);
  if (separator != std::string::npos && separator > 0) {
    const std::string parent = trimmed.substr(0, separator + 1 <= RootLength(trimmed) ? separator + 1 : separator);
    if (!ForceFolders(parent)) return false;
  }
  CreateFolder(trimmed);
  return FolderExists(trimmed);
}

// ---- Held folders -----------------------------------------------------------

namespace {

// Opens a folder for holding: no other process may delete or rename it
// while it is held (no delete sharing), and a reparse point in its place is
// opened as itself and refused. A folder that items are written into is
// opened so that it can be dated; a root needs only to be held. Returns the
// CRT handle, or -1 with error set.
int HoldFolder(const std::string& path, bool toDate, int& error) {
  const std::string opened = path.empty() ? std::string(".") : path;
  const DWORD access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | (toDate ? FILE_WRITE_ATTRIBUTES : 0);
  const HANDLE handle = ::CreateFileA(opened.c_str(), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = LastError();
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(handle);
    error = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? ErrorLinkInPath : ErrorNotAFolder;
    return -1;
  }
  const int wrapped = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (wrapped < 0) {
    ::CloseHandle(handle);
    error = ERROR_TOO_MANY_OPEN_FILES;
    return -1;
  }
  return wrapped;
}

}  // namespace

int HeldFolder::OpenRoot(const std::string& path) {
  Close();
  int error = 0;
  const int handle = HoldFolder(path, false, error);
  if (handle < 0) return error;
  Handle_ = handle;
  Path_ = path;
  return 0;
}

int HeldFolder::HoldSameAs(const HeldFolder& other) {
  Close();
  if (other.Handle_ < 0) return ERROR_INVALID_HANDLE;
  HANDLE copy = nullptr;
  const HANDLE process = ::GetCurrentProcess();
  if (!::DuplicateHandle(process, reinterpret_cast<HANDLE>(::_get_osfhandle(other.Handle_)), process, &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    return LastError();
  const int wrapped = ::_open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_RDONLY | _O_BINARY);
  if (wrapped < 0) {
    ::CloseHandle(copy);
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  Handle_ = wrapped;
  Path_ = other.Path_;
  return 0;
}

// The folder is reached one component at a time from the root, which is
// held without delete sharing, so that it cannot be renamed or replaced
// while the archive is unpacked; a component that is a reparse point (a
// symbolic link or a junction) is never entered. The last folder is then
// opened and held the same way; files are made by their full path below it.
int HeldFolder::Open(const HeldFolder& root, const std::string& folder, bool create,
                     std::vector<std::string>* created, std::string& failedAt) {
  if (Handle_ >= 0 && folder == Path_) return 0;
  Close();
  const std::string& base = root.Path_;
  if (root.Handle_ < 0 || folder.compare(0, base.size(), base) != 0) {
    failedAt = base;
    return root.Handle_ < 0 ? ErrorNoSuchFolder : ERROR_INVALID_PARAMETER;
  }
  size_t pos = base.size();
  while (pos < folder.size()) {
    size_t end = pos;
    while (end < folder.size() && !IsPathSeparator(folder[end])) ++end;
    const std::string name = folder.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty()) continue;
    const std::string path = folder.substr(0, end);
    if (end >= MaxPathLength) {
      failedAt = path;
      return ERROR_FILENAME_EXCED_RANGE;
    }
    DWORD attributes = RawAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (!create) {
        failedAt = path;
        return ErrorNoSuchFolder;
      }
      if (::CreateDirectoryA(path.c_str(), nullptr)) {
        if (created != nullptr) created->push_back(path);
      } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
        failedAt = path;
        return LastError();
      }
      attributes = RawAttributes(path);
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        failedAt = path;
        return ErrorNoSuchFolder;
      }
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      failedAt = path;
      return ErrorLinkInPath;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      failedAt = path;
      return create ? ErrorNameTaken : ErrorNotAFolder;
    }
  }
  int error = 0;
  const int handle = HoldFolder(folder, true, error);
  if (handle < 0) {
    failedAt = folder;
    return error == ErrorNotAFolder ? ErrorLinkInPath : error;
  }
  Handle_ = handle;
  Path_ = folder;
  return 0;
}

void HeldFolder::Close() {
  if (Handle_ >= 0) ::_close(Handle_);
  Handle_ = -1;
  Path_.clear();
}

int HeldFolder::MakeTempFile(const std::string& prefix, std::string& name, int& error) const {
  name.clear();
  error = ERROR_INVALID_HANDLE;
  if (Handle_ < 0) return -1;
  // Windows has no unnamed files: a named one, tracked while it has its name.
  const HANDLE file = CreateUniqueFile(Path_, prefix, name, error);
  if (file == INVALID_HANDLE_VALUE) return -1;
  const int handle = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
  if (handle < 0) {
    ::CloseHandle(file);
    ::DeleteFileA(name.c_str());
    name.clear();
    error = ERROR_TOO_MANY_OPEN_FILES;
    return -1;
  }
  TrackTempFile(name);
  return handle;
}

int HeldFolder::PlaceFile(int, const std::string& tempName, const std::string& targetName) const {
  if (Handle_ < 0 || tempName.empty()) return ERROR_INVALID_HANDLE;
  const std::string target = JoinPath(Path_, targetName);
  const DWORD existing = RawAttributes(target);
  if (existing != INVALID_FILE_ATTRIBUTES && !MayBeReplaced(existing)) return ERROR_ACCESS_DENIED;
  if (!Host::ReplaceFile(tempName, target)) return LastError() != 0 ? LastError() : ERROR_ACCESS_DENIED;
  return 0;
}

bool HeldFolder::RemoveTempFile(const std::string& tempName) const {
  if (tempName.empty() || RawAttributes(tempName) == INVALID_FILE_ATTRIBUTES) {
    ForgetTempFile(tempName);
    return true;
  }
  return DeleteFile(tempName);
}

bool HeldFolder::CopyFileInto(const std::string& source, const std::string& targetName,
                              const std::function<void(int handle)>& finish) const {
  if (Handle_ < 0) return false;
  const std::string target = JoinPath(Path_, targetName);
  if (!CopyFile(source, target, false)) return false;
  if (finish) {
    const HANDLE file = ::CreateFileA(target.c_str(), GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, kShareAll,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    const int handle = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    if (handle < 0) {
      ::CloseHandle(file);
      return true;
    }
    finish(handle);
    ::_close(handle);
  }
  return true;
}

int HeldFolder::ReplaceWithSymbolicLink(const std::string& linkText, const std::string& name) const {
  return Host::ReplaceWithSymbolicLink(linkText, JoinPath(Path_, name));
}

bool HeldFolder::RemoveEmptyFolder(const std::string& folder) const {
  // The folders between the held root and this one are checked on the way,
  // as when they were made.
  const size_t separator = LastSeparator(folder);
  if (Handle_ < 0 || separator == std::string::npos || separator < Path_.size()) return false;
  HeldFolder parent;
  std::string failedAt;
  if (parent.Open(*this, folder.substr(0, separator), false, nullptr, failedAt) != 0) return false;
  const DWORD attributes = RawAttributes(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  return ::RemoveDirectoryA(folder.c_str()) != 0;
}

bool HeldFolder::HoldsFile(const std::string& name) const {
  return Handle_ >= 0 && FileExists(JoinPath(Path_, name));
}

// ---- Files ------------------------------------------------------------------

bool DeleteFile(const std::string& path) {
  const bool deleted = ::DeleteFileA(path.c_str()) != 0;
  ForgetTempFile(path);
  return deleted;
}

bool CopyFile(const std::string& source, const std::string& target, bool failIfExists) {
  const DWORD existing = RawAttributes(target);
  if (existing != INVALID_FILE_ATTRIBUTES && (failIfExists || !MayBeReplaced(existing))) return false;
  const DWORD sourceAttributes = RawAttributes(source);
  if (sourceAttributes == INVALID_FILE_ATTRIBUTES || (sourceAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  // Copy into a new file beside the target, then move it over the target:
  // the old content survives any failure before the move.
  std::string temp;
  int error = 0;
  const HANDLE placeholder = CreateUniqueFile(FolderOf(target), ".bwcopy-", temp, error);
  if (placeholder == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(placeholder);
  TrackTempFile(temp);
  bool done = ::CopyFileA(source.c_str(), temp.c_str(), FALSE) != 0;
  if (done) {
    // The copy carries the source's attributes; a read-only temporary file
    // would refuse the later attribute and date settings of its target.
    ::SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    done = ::MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  }
  if (!done) ::DeleteFileA(temp.c_str());
  ForgetTempFile(temp);
  return done;
}

bool ReplaceFile(const std::string& source, const std::string& target) {
  if (!RenameOver(source, target)) return false;
  ForgetTempFile(source);
  return true;
}

namespace {

// Dates a file by its path, opened for writing, which neither a folder nor a
// read-only file gives.
int SetTimeOfPath(const std::string& path, int conversionError, const FILETIME& universal) {
  const DWORD attributes = RawAttributes(path);
  if (IsReadOnlyFile(attributes)) return ERROR_ACCESS_DENIED;
  const HANDLE file =
      ::CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  const int error = SetTimeOfSystemHandle(file, conversionError, universal);
  ::CloseHandle(file);
  return error;
}

// Dates an open file; as for a path, folders are not dated, read-only files
// not written.
int SetTimeOfHandle(int handle, int conversionError, const FILETIME& universal) {
  const HANDLE file = SystemHandle(handle);
  BY_HANDLE_FILE_INFORMATION info{};
  if (file == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(file, &info)) return LastError();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || IsReadOnlyFile(info.dwFileAttributes))
    return ERROR_ACCESS_DENIED;
  return SetTimeOfSystemHandle(file, conversionError, universal);
}

}  // namespace

int SetDosDateTime(const std::string& path, uint32_t dosDateTime) {
  FILETIME universal{};
  const int error = DosFileTime(dosDateTime, universal);
  return SetTimeOfPath(path, error, universal);
}

int SetDosDateTimeOfHandle(int handle, uint32_t dosDateTime) {
  FILETIME universal{};
  const int error = DosFileTime(dosDateTime, universal);
  return SetTimeOfHandle(handle, error, universal);
}

int SetUtcTime(const std::string& path, int64_t seconds, uint32_t nanoseconds) {
  FILETIME universal{};
  const int error = UtcFileTime(seconds, nanoseconds, universal);
  return SetTimeOfPath(path, error, universal);
}

int SetUtcTimeOfHandle(int handle, int64_t seconds, uint32_t nanoseconds) {
  FILETIME universal{};
  const int error = UtcFileTime(seconds, nanoseconds, universal);
  return SetTimeOfHandle(handle, error, universal);
}

// The held folder was opened with the right to write its attributes, which
// covers its dates.
int HeldFolder::SetDosDateTime(uint32_t dosDateTime) const {
  if (Handle_ < 0) return ERROR_INVALID_HANDLE;
  FILETIME universal{};
  const int error = DosFileTime(dosDateTime, universal);
  return SetTimeOfSystemHandle(SystemHandle(Handle_), error, universal);
}

int HeldFolder::SetUtcTime(int64_t seconds, uint32_t nanoseconds) const {
  if (Handle_ < 0) return ERROR_INVALID_HANDLE;
  FILETIME universal{};
  const int error = UtcFileTime(seconds, nanoseconds, universal);
  return SetTimeOfSystemHandle(SystemHandle(Handle_), error, universal);
}

int SetAttributes(const std::string& path, uint32_t attributes) {
  DWORD value = attributes & kSettableAttributes;
  if (value == 0) value = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileAttributesA(path.c_str(), value)) return LastError();
  return 0;
}

int SetAttributesOfHandle(int handle, uint32_t attributes) {
  const HANDLE file = SystemHandle(handle);
  FILE_BASIC_INFO info{};
  if (file == INVALID_HANDLE_VALUE || !::GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info))
    return LastError();
  DWORD value = attributes & kSettableAttributes;
  if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    value |= FILE_ATTRIBUTE_DIRECTORY;
  else if (value == 0)
    value = FILE_ATTRIBUTE_NORMAL;
  FILE_BASIC_INFO change{};  // times left at 0: unchanged
  change.FileAttributes = value;
  if (!::SetFileInformationByHandle(file, FileBasicInfo, &change, sizeof change)) return LastError();
  return 0;
}

int FlushHandle(int handle) {
  // WriteFile has handed every byte to the system already; as on POSIX the
  // disk is not forced per entry. Only the handle itself can be wrong.
  if (SystemHandle(handle) == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  return 0;
}

std::string TempFolder() {
  char buffer[MAX_PATH + 1];
  const DWORD length = ::GetTempPathA(sizeof buffer, buffer);
  std::string folder = (length == 0 || length >= sizeof buffer) ? CurrentFolder() : std::string(buffer, length);
  while (folder.size() > RootLength(folder) && IsPathSeparator(folder.back())) folder.pop_back();
  return folder;
}

std::string MakeTempFileName(const std::string& folder, const std::string& prefix, bool create) {
  char buffer[MAX_PATH + 1];
  if (create) {
    // GetTempFileName makes the file, under the first three characters of
    // the prefix and a number, exclusively. Other prefixes (the hidden
    // files beside a target) keep their whole text.
    if (prefix.size() <= 3) {
      if (::GetTempFileNameA(folder.c_str(), prefix.c_str(), 0, buffer) == 0) return std::string();
      TrackTempFile(buffer);
      return buffer;
    }
    std::string name;
    int error = 0;
    const HANDLE file = CreateUniqueFile(folder, prefix, name, error);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    ::CloseHandle(file);
    TrackTempFile(name);
    return name;
  }
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name;
    if (prefix.size() <= 3) {
      const UINT unique = static_cast<UINT>(std::strtoul(RandomHex().c_str(), nullptr, 16) & 0xFFFF) | 1;
      if (::GetTempFileNameA(folder.c_str(), prefix.c_str(), unique, buffer) == 0) return std::string();
      name = buffer;
    } else {
      name = JoinPath(folder, prefix + RandomHex() + ".tmp");
    }
    if (RawAttributes(name) == INVALID_FILE_ATTRIBUTES && ::GetLastError() == ERROR_FILE_NOT_FOUND) return name;
  }
  return std::string();
}

bool IsRemovable(const std::string& path) {
  const size_t colon = path.find(':');
  if (colon == std::string::npos) return false;
  const std::string root = path.substr(0, colon + 1) + "\\";
  return ::GetDriveTypeA(root.c_str()) == DRIVE_REMOVABLE;
}

int64_t FreeSpace(const std::string& path) {
  // The system asks for a folder; a file is on the volume of its folder.
  const DWORD attributes = RawAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  const std::string folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? path : JoinPath(FolderOf(path), "");
  ULARGE_INTEGER available;
  if (!::GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr)) return -1;
  return static_cast<int64_t>(available.QuadPart);
}

// ---- Process and console ---------------------------------------------------

void WriteOut(const std::string& text) {
  // The program writes its own CR LF: standard output takes bytes as they are.
  static const bool binary = [] {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    return true;
  }();
  (void)binary;
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void FlushOut() { std::fflush(stdout); }

void Pause(int milliseconds) {
  if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

bool OutputIsTerminal() {
  // The console answers for its mode; a file, a pipe or the NUL device
  // (which _isatty takes for a terminal) does not.
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int AvailableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 1;
  int count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return std::max(1, count);
}

bool AskOkCancel(const std::string& text, const std::string& title) {
  return ::MessageBoxA(nullptr, text.c_str(), title.c_str(), MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL) == IDOK;
}

// ---- Threads ----------------------------------------------------------------

struct TCriticalSection::Impl {
  CRITICAL_SECTION Section;
};

TCriticalSection::TCriticalSection() : Impl_(std::make_unique<Impl>()) { ::InitializeCriticalSection(&Impl_->Section); }
TCriticalSection::~TCriticalSection() { ::DeleteCriticalSection(&Impl_->Section); }
void TCriticalSection::Enter() { ::EnterCriticalSection(&Impl_->Section); }
void TCriticalSection::Leave() { ::LeaveCriticalSection(&Impl_->Section); }

bool IsMultiThread() {
  // Once a second thread has been seen the answer stays true, as threads are
  // never expected to end before the process does.
  static std::atomic<bool> seen{false};
  if (seen.load(std::memory_order_relaxed)) return true;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  const DWORD process = ::GetCurrentProcessId();
  int threads = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == process) ++threads;
  ::CloseHandle(snapshot);
  if (threads > 1) seen.store(true, std::memory_order_relaxed);
  return threads > 1;
}

// ---- Text -------------------------------------------------------------------

bool SamePath(const std::string& a, const std::string& b) { return SameText(a, b); }

std::wstring CodePageToWide(const std::string& text, unsigned codePage) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

namespace {

// UTF-16 text in a code page. Without stand-ins: no best-fit letters ("e"
// for an e with a mark the code page lacks), and usedDefault tells whether
// the default character had to stand in. UTF-8 and UTF-7 take neither flag
// nor default character: they hold every character.
std::string WideToCodePage(const std::wstring& wide, unsigned codePage, const char* defaultChar, BOOL* usedDefault) {
  if (wide.empty()) return std::string();
  const bool unicode = codePage == CP_UTF8 || codePage == CP_UTF7;
  const DWORD flags = unicode ? 0 : WC_NO_BEST_FIT_CHARS;
  if (unicode) {
    defaultChar = nullptr;
    usedDefault = nullptr;
  }
  const int size = static_cast<int>(wide.size());
  const int length = ::WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, defaultChar, usedDefault);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(codePage, flags, wide.data(), size, text.data(), length, defaultChar, usedDefault);
  return text;
}

std::string WideToUtf8(const std::wstring& wide) { return WideToCodePage(wide, CP_UTF8, nullptr, nullptr); }

}  // namespace

bool WideToCodePageExactly(const std::wstring& wide, unsigned codePage, std::string& text) {
  BOOL usedDefault = FALSE;
  text = WideToCodePage(wide, codePage, nullptr, &usedDefault);
  // The way back catches what the flags cannot (a lone surrogate in UTF-8).
  if (usedDefault || CodePageToWide(text, codePage) != wide) {
    text.clear();
    return false;
  }
  return true;
}

std::string WideToCodePageShown(const std::wstring& wide, unsigned codePage) {
  return WideToCodePage(wide, codePage, "?", nullptr);
}

bool IsDeviceNameInCodePage(const std::string& component, unsigned codePage) {
  // The part before the first dot, less the spaces at its end, is what the
  // system compares with its device names; it compares characters, so the
  // name is read in its code page (a superscript digit is one byte in a
  // Windows code page and two in UTF-8).
  std::wstring base = CodePageToWide(component, codePage);
  base = base.substr(0, base.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& c : base)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CONERR$"})
    if (base == device) return true;
  if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0)) return false;
  const wchar_t digit = base[3];
  // Superscript one, two and three count as the digits they show.
  return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

bool OemToHostText(const std::string& text, std::string& hostText) {
  const std::wstring wide = CodePageToWide(text, CP_OEMCP);
  if (WideToCodePageExactly(wide, CP_ACP, hostText)) return true;
  hostText = WideToUtf8(wide);
  return false;
}

bool Utf8ToHostText(const std::string& text, std::string& hostText) {
  hostText.clear();
  // A system whose ANSI code page is UTF-8 takes every name as it is.
  if (text.empty() || ::GetACP() == CP_UTF8) {
    hostText = text;
    return true;
  }
  const int size = static_cast<int>(text.size());
  const int wideLength = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (wideLength <= 0) return false;
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), wideLength);
  // A character without its own place would be written under another name.
  return WideToCodePageExactly(wide, CP_ACP, hostText);
}

bool IsDeviceName(const std::string& component) { return IsDeviceNameInCodePage(component, CP_ACP); }

std::string ErrorText(int code) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) ::LocalFree(text);
  // The system ends its texts with a line break.
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) result.pop_back();
  if (result.empty()) result = "System error " + std::to_string(code);
  return result;
}

std::string NowText() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  char date[64];
  char time[64];
  if (::GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, sizeof date) == 0) date[0] = '\0';
  if (::GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &now, nullptr, time, sizeof time) == 0) time[0] = '\0';
  return std::string(date) + " " + time;
}

// ---- Working blocks -----------------------------------------------------------

// Large pages need a privilege that a user seldom holds: plain memory here.
void WorkingBlockRelease::operator()(uint8_t* block) const { delete[] block; }

WorkingBlock AllocateWorkingBlock(size_t size) {
  return WorkingBlock(new (std::nothrow) uint8_t[size], WorkingBlockRelease{});
}

std::string CaseFoldedKey(const std::string& path) {
  // Through UTF-16, where the system's upper case knows every letter; a
  // path that does not convert keeps the ASCII folding.
  if (path.empty()) return path;
  const int wide = ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (wide <= 0) return UpperCase(path);
  std::wstring text(static_cast<size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), text.data(), wide);
  std::wstring upper(text.size(), L'\0');
  if (::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(), wide, upper.data(), wide) != wide)
    return UpperCase(path);
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, upper.data(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return UpperCase(path);
  std::string key(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, upper.data(), wide, key.data(), bytes, nullptr, nullptr);
  return key;
}

}  // namespace Host
