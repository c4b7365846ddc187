// POSIX implementation of the host services declared in platform/Host.h.
#include "platform/Host.h"
#include "platform/HostShared.h"

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fnmatch.h>
#include <sched.h>
#include <algorithm>
#include <mutex>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace Host {

namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// The last component of a path, for the hidden-name rule.
std::string BaseNameOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

uint32_t AttributesOf(const struct stat& st, const std::string& name) {
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes |= faDirectory;
  } else if ((st.st_mode & kWriteBits) == 0) {
    attributes |= faReadOnly;
  }
  if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= faHidden;
  return attributes;
}

// The folder part of a host path ("." when it has none).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A random 8-digit hex text for unique names.
std::string RandomHex() {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}() ^
                                   static_cast<uint64_t>(::getpid()) << 32 ^
                                   static_cast<uint64_t>(std::chrono::steady_clock::now()
                                                             .time_since_epoch()
                                                             .count())};
  uint64_t value;
  {
    std::lock_guard<std::mutex> lock(mutex);
    value = generator();
  }
  char text[17];
  std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value & 0xFFFFFFFFu));
  return text;
}

int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += put;
    size -= static_cast<size_t>(put);
  }
  return 0;
}

// Copies everything from in to out; 0 or the error code.
int CopyContent(int in, int out) {
  // The kernel copies without a trip through user space where it can.
  for (;;) {
    const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (moved == 0) return 0;
    if (moved > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
        errno == EBADF)
      break;
    return errno;
  }
  std::vector<char> buffer(size_t{1} << 18);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (const int error = WriteAll(out, buffer.data(), static_cast<size_t>(got))) return error;
  }
}


// The signals that end the program by default and may come from outside
// while it works: an interrupt from the terminal or a quit, a request to end,
// the terminal hanging up, and the console pipe closing.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

extern "C" void RemoveTrackedFilesAndEnd(int signal) {
  RemoveTrackedFiles([](const char* path) { ::unlink(path); });
  // End as the signal would have ended the process without a handler.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Called when a write to the console failed. A reader that went away ends
// the run as its signal would have; with SIGPIPE ignored (so that no signal
// came) the run still ends, with the status a shell gives a program that
// SIGPIPE ended.
void EndIfConsoleIsGone() {
  if (errno != EPIPE) return;
  RemoveTrackedFiles([](const char* path) { ::unlink(path); });
  ::_exit(128 + SIGPIPE);
}

}  // namespace

void InstallInterruptCleanup() {
  struct sigaction action {};
  action.sa_handler = RemoveTrackedFilesAndEnd;
  sigemptyset(&action.sa_mask);
  for (int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = 0;
  for (int signal : kEndingSignals) {
    // A signal that the caller set to be ignored (a background job, nohup)
    // stays ignored.
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

// ---- Host paths ---------------------------------------------------------------

bool IsPathSeparator(char c) { return c == PathSeparator; }

bool IsAbsolutePath(const std::string& path) { return !path.empty() && IsPathSeparator(path.front()); }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || IsPathSeparator(folder.back())) return folder + name;
  return folder + PathSeparator + name;
}

size_t LastSeparator(const std::string& path) { return path.rfind(PathSeparator); }

std::string ToHostSeparators(std::string name) {
  for (char& c : name)
    if (c == '\\' || c == '/') c = PathSeparator;
  return name;
}

// ---- Attributes ---------------------------------------------------------------

int64_t GetAttributes(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return -1;
  return AttributesOf(st, BaseNameOf(path));
}

bool FileExists(const std::string& path) {
  const int64_t attributes = GetAttributes(path);
  return attributes >= 0 && (attributes & faDirectory) == 0;
}

bool FolderExists(const std::string& path) {
  const int64_t attributes = GetAttributes(path);
  return attributes >= 0 && (attributes & faDirectory) != 0;
}

int64_t FileSizeIfFile(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int ReplaceWithSymbolicLink(const std::string& linkText, const std::string& path) {
  const std::string folder = FolderOf(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = folder + "/.bwlink-" + RandomHex() + ".tmp";
    if (::symlink(linkText.c_str(), temp.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    TrackTempFile(temp);
    const int error = ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    if (error != 0) ::unlink(temp.c_str());
    ForgetTempFile(temp);
    return error;
  }
  return EEXIST;
}

int64_t GetFileSize(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

// ---- Folders ----------------------------------------------------------------

bool ListFolder(const std::string& folder, const std::string& pattern,
                std::vector<TDirEntry>& entries) {
  entries.clear();
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  const bool everything = pattern.empty() || pattern == "*" || pattern == "*.*";
  const std::string prefix = folder.empty() ? std::string() : (folder.back() == '/' ? folder : folder + "/");
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (!everything && ::fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
    TDirEntry item;
    item.Name = name;
    const std::string full = prefix + name;
    struct stat own;
    if (::lstat(full.c_str(), &own) != 0) continue;  // vanished while listing
    item.IsSymbolicLink = S_ISLNK(own.st_mode);
    struct stat target;
    // A link reports what it points to; a dangling link reports itself.
    const struct stat& st = (item.IsSymbolicLink && ::stat(full.c_str(), &target) == 0) ? target : own;
    item.Attributes = AttributesOf(st, name);
    entries.push_back(std::move(item));
  }
  ::closedir(dir);
  return true;
}

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
}

std::string CurrentFolderOfDrive(int) { return CurrentFolder(); }

std::string ProgramFolder() {
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return CurrentFolder();
  return FolderOf(std::string(buffer.data(), static_cast<size_t>(length)));
}

int CreateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return errno;
  return 0;
}

// A POSIX file system keeps every name as it is given and knows one name per
// entry of a folder.
std::string PathAsCreated(const std::string& path) { return path; }

bool ReachesEntryByAlias(const std::string&) { return false; }

bool RemoveEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool IsEmptyFolder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  bool empty = true;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}

bool ForceFolders(const std::string& path) {
  if (path.empty()) return false;
  if (FolderExists(path)) return true;
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (!ForceFolders(trimmed.substr(0, slash))) return false;
  }
  CreateFolder(trimmed);
  return FolderExists(trimmed);
}

namespace {

// Whether an existing entry may be replaced by a file of ours: never a
// folder, and never a read-only file, whoever runs the program (a link is
// replaced itself, never what it points to).
bool MayBeReplaced(const struct stat& existing) {
  if (S_ISDIR(existing.st_mode)) return false;
  return S_ISLNK(existing.st_mode) || (existing.st_mode & kWriteBits) != 0;
}

// Renames source over target, both relative to folder (AT_FDCWD for paths),
// when the target may be replaced.
bool RenameOver(int folder, const std::string& source, const std::string& target) {
  struct stat existing;
  if (::fstatat(folder, target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && !MayBeReplaced(existing))
    return false;
  return ::renameat(folder, source.c_str(), folder, target.c_str()) == 0;
}

}  // namespace

// ---- Held folders -----------------------------------------------------------

namespace {

bool IsLinkAt(int folder, const std::string& name) {
  struct stat st;
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Opens the folder name in folder without following a link; 0 or the error
// code (ELOOP for a link).
int OpenFolderAt(int folder, const std::string& name, int& opened) {
  opened = ::openat(folder, name.c_str(), kFolderFlags | O_NOFOLLOW);
  int error = opened < 0 ? errno : 0;
  // A link opened with O_NOFOLLOW | O_DIRECTORY shows as "not a folder".
  if (error == ENOTDIR && IsLinkAt(folder, name)) error = ELOOP;
  return error;
}

// Whether entries are decoded into named temporary files only: when the
// process could not give an unnamed file a name (that takes the process's
// view of its handles in /proc, or the privilege to find files by handle),
// or when the tests ask for them, as a file system without unnamed files
// gives.
bool NamedTempFilesOnly() {
  static const bool canLink = ::access("/proc/self/fd", X_OK) == 0 || ::geteuid() == 0;
  const char* value = std::getenv("BRINDLEWAY_TEST_NAMED_TEMP_FILES");
  return !canLink || (value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0);
}

// Gives the unnamed file open as handle the name name in folder; 0 or the
// error code (EEXIST when the name is taken).
int LinkUnnamedFile(int handle, int folder, const std::string& name) {
  // Through the process's own view of its handles, which needs no privilege;
  // without it, by the handle itself, which needs the privilege to find
  // files by handle.
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", handle);
  if (::linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int error = errno;
  if (error != ENOENT) return error;
  if (::linkat(handle, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

}  // namespace

// The error codes named in Host.h are the errno values that these calls give.
int HeldFolder::OpenRoot(const std::string& path) {
  Close();
  const int handle = ::open(path.empty() ? "." : path.c_str(), kFolderFlags | O_NOFOLLOW);
  if (handle < 0) return (errno == ENOTDIR && IsSymbolicLink(path)) ? ELOOP : errno;
  Handle_ = handle;
  Path_ = path;
  return 0;
}

int HeldFolder::HoldSameAs(const HeldFolder& other) {
  Close();
  if (other.Handle_ < 0) return EBADF;
  const int handle = ::fcntl(other.Handle_, F_DUPFD_CLOEXEC, 0);
  if (handle < 0) return errno;
  Handle_ = handle;
  Path_ = other.Path_;
  return 0;
}

int HeldFolder::Open(const HeldFolder& root, const std::string& folder, bool create,
                     std::vector<std::string>* created, std::string& failedAt) {
  if (Handle_ >= 0 && folder == Path_) return 0;
  Close();
  const std::string& base = root.Path_;
  if (root.Handle_ < 0 || folder.compare(0, base.size(), base) != 0) {
    failedAt = base;
    return root.Handle_ < 0 ? ENOENT : EINVAL;
  }
  int at = ::fcntl(root.Handle_, F_DUPFD_CLOEXEC, 0);
  if (at < 0) {
    failedAt = base;
    return errno;
  }
  size_t pos = base.size();
  while (pos < folder.size()) {
    size_t end = folder.find('/', pos);
    if (end == std::string::npos) end = folder.size();
    const std::string name = folder.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty()) continue;
    // Paths stay within what the host takes as a whole path, although each
    // step here is short: every other tool must reach what is made.
    if (end >= MaxPathLength) {
      ::close(at);
      failedAt = folder.substr(0, end);
      return ENAMETOOLONG;
    }
    int next = -1;
    int error = OpenFolderAt(at, name, next);
    if ((error == ENOENT || error == ENOTDIR) && create) {
      if (::mkdirat(at, name.c_str(), 0777) == 0) {
        if (created != nullptr) created->push_back(folder.substr(0, end));
        error = OpenFolderAt(at, name, next);
      } else if (errno == EEXIST) {
        // Someone else made it in the meantime, or a file stands there.
        error = OpenFolderAt(at, name, next);
        if (error == ENOTDIR) error = EEXIST;
      } else {
        error = errno;
      }
    }
    ::close(at);
    if (error != 0) {
      failedAt = folder.substr(0, end);
      return error;
    }
    at = next;
  }
  Handle_ = at;
  Path_ = folder;
  return 0;
}

void HeldFolder::Close() {
  if (Handle_ >= 0) ::close(Handle_);
  Handle_ = -1;
  Path_.clear();
}

int HeldFolder::MakeTempFile(const std::string& prefix, std::string& name, int& error) const {
  name.clear();
  error = EBADF;
  if (Handle_ < 0) return -1;
  // Made like any file the program writes: the mode that the umask leaves.
  if (!NamedTempFilesOnly()) {
    const int fd = ::openat(Handle_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    error = errno;
    // Only a file system (or kernel) without unnamed files is a reason to
    // try a named one; anything else would fail the same way.
    if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) return -1;
  }
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string leaf = prefix + RandomHex() + ".tmp";
    if (JoinPath(Path_, leaf).size() >= MaxPathLength) {
      error = ENAMETOOLONG;
      return -1;
    }
    const int fd = ::openat(Handle_, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      name = JoinPath(Path_, leaf);
      TrackTempFile(name);
      return fd;
    }
    error = errno;
    if (error != EEXIST) return -1;
  }
  return -1;
}

int HeldFolder::PlaceFile(int handle, const std::string& tempName, const std::string& targetName) const {
  if (Handle_ < 0) return EBADF;
  struct stat existing;
  const auto mayReplace = [this, &targetName, &existing] {
    if (::fstatat(Handle_, targetName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    if (MayBeReplaced(existing)) return 0;
    return S_ISDIR(existing.st_mode) ? EISDIR : EACCES;
  };
  if (!tempName.empty()) {
    if (const int refused = mayReplace()) return refused;
    if (::renameat(Handle_, BaseNameOf(tempName).c_str(), Handle_, targetName.c_str()) != 0) return errno;
    ForgetTempFile(tempName);
    return 0;
  }
  // An unnamed file takes the target's name at once when nothing has it;
  // otherwise it is linked under a hidden name and renamed over the target,
  // which may leave that name behind only for the moment between the two.
  const int error = LinkUnnamedFile(handle, Handle_, targetName);
  if (error != EEXIST) return error;
  if (const int refused = mayReplace()) return refused;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string leaf = ".bwplace-" + RandomHex() + ".tmp";
    const int linked = LinkUnnamedFile(handle, Handle_, leaf);
    if (linked == EEXIST) continue;
    if (linked != 0) return linked;
    const std::string hidden = JoinPath(Path_, leaf);
    TrackTempFile(hidden);
    const int renamed = ::renameat(Handle_, leaf.c_str(), Handle_, targetName.c_str()) == 0 ? 0 : errno;
    if (renamed != 0) ::unlinkat(Handle_, leaf.c_str(), 0);
    ForgetTempFile(hidden);
    return renamed;
  }
  return EEXIST;
}

bool HeldFolder::RemoveTempFile(const std::string& tempName) const {
  if (tempName.empty()) return true;
  const bool removed = Handle_ >= 0 ? ::unlinkat(Handle_, BaseNameOf(tempName).c_str(), 0) == 0 || errno == ENOENT
                                    : ::unlink(tempName.c_str()) == 0 || errno == ENOENT;
  if (removed) ForgetTempFile(tempName);
  return removed;
}

bool HeldFolder::CopyFileInto(const std::string& source, const std::string& targetName,
                              const std::function<void(int handle)>& finish) const {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::string tempName;
  int error = 0;
  const int out = MakeTempFile(".bwcopy-", tempName, error);
  if (out < 0) {
    ::close(in);
    return false;
  }
  error = CopyContent(in, out);
  ::close(in);
  if (error == 0 && finish) finish(out);
  const bool placed = error == 0 && PlaceFile(out, tempName, targetName) == 0;
  ::close(out);
  if (!placed) RemoveTempFile(tempName);
  return placed;
}

int HeldFolder::ReplaceWithSymbolicLink(const std::string& linkText, const std::string& name) const {
  if (Handle_ < 0) return EBADF;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string leaf = ".bwlink-" + RandomHex() + ".tmp";
    if (::symlinkat(linkText.c_str(), Handle_, leaf.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    const std::string hidden = JoinPath(Path_, leaf);
    TrackTempFile(hidden);
    struct stat existing;
    int error = 0;
    if (::fstatat(Handle_, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(existing.st_mode))
      error = EISDIR;
    else if (::renameat(Handle_, leaf.c_str(), Handle_, name.c_str()) != 0)
      error = errno;
    if (error != 0) ::unlinkat(Handle_, leaf.c_str(), 0);
    ForgetTempFile(hidden);
    return error;
  }
  return EEXIST;
}

bool HeldFolder::RemoveEmptyFolder(const std::string& folder) const {
  const size_t slash = folder.rfind('/');
  if (Handle_ < 0 || slash == std::string::npos || slash < Path_.size()) return false;
  HeldFolder parent;
  std::string failedAt;
  if (parent.Open(*this, folder.substr(0, slash), false, nullptr, failedAt) != 0) return false;
  // Only an empty folder goes; a link in its place is not one.
  return ::unlinkat(parent.Handle_, folder.substr(slash + 1).c_str(), AT_REMOVEDIR) == 0;
}

bool HeldFolder::HoldsFile(const std::string& name) const {
  struct stat st;
  return Handle_ >= 0 && ::fstatat(Handle_, name.c_str(), &st, 0) == 0 && !S_ISDIR(st.st_mode);
}

// ---- Files ------------------------------------------------------------------

bool DeleteFile(const std::string& path) {
  const bool deleted = ::unlink(path.c_str()) == 0;
  ForgetTempFile(path);
  return deleted;
}

bool CopyFile(const std::string& source, const std::string& target, bool failIfExists) {
  struct stat existing;
  if (::lstat(target.c_str(), &existing) == 0) {
    if (failIfExists || !MayBeReplaced(existing)) return false;
  }
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat sourceStat;
  if (::fstat(in, &sourceStat) != 0 || S_ISDIR(sourceStat.st_mode)) {
    ::close(in);
    return false;
  }
  // Copy into a new file beside the target, then rename it over the target:
  // the old content survives any failure before the rename.
  const std::string folder = FolderOf(target);
  std::string temp;
  int out = -1;
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    temp = folder + "/.bwcopy-" + RandomHex() + ".tmp";
    out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    ::close(in);
    return false;
  }
  TrackTempFile(temp);
  int error = CopyContent(in, out);
  ::close(in);
  if (::close(out) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  ForgetTempFile(temp);
  return error == 0;
}

bool ReplaceFile(const std::string& source, const std::string& target) {
  if (!RenameOver(AT_FDCWD, source, target)) return false;
  ForgetTempFile(source);
  return true;
}

namespace {

// The modification time that a local MS-DOS date and time stand for, for
// utimensat/futimens (the access time left alone), or EINVAL for a date that
// does not exist.
int DosTimes(uint32_t dosDateTime, struct timespec (&times)[2]) {
  const uint32_t date = dosDateTime >> 16;
  const uint32_t time = dosDateTime & 0xFFFF;
  const int year = static_cast<int>((date >> 9) & 0x7F) + 1980;
  const int month = static_cast<int>((date >> 5) & 0x0F);
  const int day = static_cast<int>(date & 0x1F);
  const int hour = static_cast<int>((time >> 11) & 0x1F);
  const int minute = static_cast<int>((time >> 5) & 0x3F);
  const int second = static_cast<int>(time & 0x1F) * 2;
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59)
    return EINVAL;
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  // mktime reads the time zone again on every call (with TZ unset it also
  // frees and copies its name) under a lock of the C library's own, which
  // the thread checker cannot see; workers take turns here under ours.
  static std::mutex zoneLock;
  time_t when;
  {
    std::lock_guard<std::mutex> lock(zoneLock);
    when = ::mktime(&local);
  }
  if (when == static_cast<time_t>(-1)) return EINVAL;
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = when;
  times[1].tv_nsec = 0;
  return 0;
}

// The modification time of a UTC time, for utimensat/futimens, or EINVAL
// for one that time_t cannot hold.
int UtcTimes(int64_t seconds, uint32_t nanoseconds, struct timespec (&times)[2]) {
  if (nanoseconds >= 1000000000u || static_cast<int64_t>(static_cast<time_t>(seconds)) != seconds) return EINVAL;
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(nanoseconds);
  return 0;
}

// Dates a file by its path (handle -1) or an open file with times, which
// timesError says could not be worked out. The date is written through a
// handle opened for writing, which neither a folder nor a read-only file
// gives; what stands in the way is reported first.
int DateFile(const std::string& path, int handle, int timesError, const struct timespec (&times)[2]) {
  struct stat st;
  if ((handle < 0 ? ::stat(path.c_str(), &st) : ::fstat(handle, &st)) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if ((st.st_mode & kWriteBits) == 0) return EACCES;
  if (timesError != 0) return timesError;
  if ((handle < 0 ? ::utimensat(AT_FDCWD, path.c_str(), times, 0) : ::futimens(handle, times)) != 0) return errno;
  return 0;
}

// Dates a held folder.
int DateFolder(int handle, int timesError, const struct timespec (&times)[2]) {
  if (handle < 0) return EBADF;
  if (timesError != 0) return timesError;
  if (::futimens(handle, times) != 0) return errno;
  return 0;
}

// The mode that archive attributes give a file or folder whose mode is now
// st's.
mode_t ModeFor(const struct stat& st, uint32_t attributes) {
  const bool folder = S_ISDIR(st.st_mode);
  mode_t mode = st.st_mode & 07777;
  const uint32_t unixMode = attributes >> 16;
  if (unixMode != 0) {
    mode = static_cast<mode_t>(unixMode & 0777);
  } else if (!folder && (attributes & faReadOnly) != 0) {
    mode &= ~kWriteBits;
  }
  if (folder) mode |= S_IRWXU;
  return mode;
}

}  // namespace

int SetDosDateTime(const std::string& path, uint32_t dosDateTime) {
  struct timespec times[2];
  const int error = DosTimes(dosDateTime, times);
  return DateFile(path, -1, error, times);
}

int SetDosDateTimeOfHandle(int handle, uint32_t dosDateTime) {
  struct timespec times[2];
  const int error = DosTimes(dosDateTime, times);
  return DateFile(std::string(), handle, error, times);
}

int SetUtcTime(const std::string& path, int64_t seconds, uint32_t nanoseconds) {
  struct timespec times[2];
  const int error = UtcTimes(seconds, nanoseconds, times);
  return DateFile(path, -1, error, times);
}

int SetUtcTimeOfHandle(int handle, int64_t seconds, uint32_t nanoseconds) {
  struct timespec times[2];
  const int error = UtcTimes(seconds, nanoseconds, times);
  return DateFile(std::string(), handle, error, times);
}

int HeldFolder::SetDosDateTime(uint32_t dosDateTime) const {
  struct timespec times[2];
  const int error = DosTimes(dosDateTime, times);
  return DateFolder(Handle_, error, times);
}

int HeldFolder::SetUtcTime(int64_t seconds, uint32_t nanoseconds) const {
  struct timespec times[2];
  const int error = UtcTimes(seconds, nanoseconds, times);
  return DateFolder(Handle_, error, times);
}

int SetAttributes(const std::string& path, uint32_t attributes) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  const mode_t mode = ModeFor(st, attributes);
  if (mode == (st.st_mode & 07777)) return 0;
  if (::chmod(path.c_str(), mode) != 0) return errno;
  return 0;
}

int SetAttributesOfHandle(int handle, uint32_t attributes) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return errno;
  const mode_t mode = ModeFor(st, attributes);
  if (mode == (st.st_mode & 07777)) return 0;
  if (::fchmod(handle, mode) != 0) return errno;
  return 0;
}

int FlushHandle(int handle) {
  // Writes go straight to the kernel, so nothing is held back here; only the
  // handle itself can be wrong.
  if (::fcntl(handle, F_GETFD) < 0) return errno;
  return 0;
}

std::string TempFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string folder = (env != nullptr && *env != '\0') ? env : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string MakeTempFileName(const std::string& folder, const std::string& prefix, bool create) {
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base != "/") base += '/';
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name = base + prefix + RandomHex() + ".tmp";
    if (create) {
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::close(fd);
        TrackTempFile(name);
        return name;
      }
      if (errno != EEXIST) return std::string();
    } else {
      struct stat st;
      if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
    }
  }
  return std::string();
}

bool IsRemovable(const std::string&) { return false; }

int64_t FreeSpace(const std::string& path) {
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return -1;
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

// ---- Process and console ---------------------------------------------------

void WriteOut(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) EndIfConsoleIsGone();
}

void FlushOut() {
  if (std::fflush(stdout) != 0) EndIfConsoleIsGone();
}

void Pause(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool OutputIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

int AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

bool AskOkCancel(const std::string& text, const std::string& title) {
  if (!::isatty(STDIN_FILENO)) return false;
  WriteOut(title + "\r\n" + text + "\r\n[O]K / [C]ancel? ");
  FlushOut();
  std::string answer;
  for (;;) {
    const int c = std::fgetc(stdin);
    if (c == EOF) return false;
    if (c == '\n') break;
    answer += static_cast<char>(c);
  }
  size_t start = answer.find_first_not_of(" \t\r");
  if (start == std::string::npos) return false;
  const char first = AsciiUpper(answer[start]);
  return first == 'O' || first == 'Y';
}

// ---- Threads ----------------------------------------------------------------

struct TCriticalSection::Impl {
  std::recursive_mutex Mutex;
};

TCriticalSection::TCriticalSection() : Impl_(std::make_unique<Impl>()) {}
TCriticalSection::~TCriticalSection() = default;
void TCriticalSection::Enter() { Impl_->Mutex.lock(); }
void TCriticalSection::Leave() { Impl_->Mutex.unlock(); }

bool IsMultiThread() {
  // Once a second thread has been seen the answer stays true, as threads are
  // never expected to end before the process does.
  static std::atomic<bool> seen{false};
  if (seen.load(std::memory_order_relaxed)) return true;
  struct stat st;
  // /proc/self/task holds one entry per thread besides "." and "..".
  if (::stat("/proc/self/task", &st) == 0 && st.st_nlink > 3) {
    seen.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

// ---- Text -------------------------------------------------------------------

bool SamePath(const std::string& a, const std::string& b) { return a == b; }

bool OemToHostText(const std::string& text, std::string& hostText) {
  hostText = Cp437ToUtf8(text);
  return true;
}

bool Utf8ToHostText(const std::string& text, std::string& hostText) {
  hostText = text;
  return true;
}

bool IsDeviceName(const std::string&) { return false; }

std::string ErrorText(int code) { return std::strerror(code); }

std::string NowText() {
  const time_t now = std::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// ---- Working blocks -----------------------------------------------------------

// Under AddressSanitizer a block is ordinary heap memory, so that an access
// past its end is caught.
#if defined(__SANITIZE_ADDRESS__)
#define BW_WORKING_BLOCKS_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BW_WORKING_BLOCKS_ON_HEAP 1
#endif
#endif

void WorkingBlockRelease::operator()(uint8_t* block) const {
  if (Mapping != nullptr)
    munmap(Mapping, Length);
  else
    delete[] block;
}

WorkingBlock AllocateWorkingBlock(size_t size) {
#ifdef BW_WORKING_BLOCKS_ON_HEAP
  return WorkingBlock(new (std::nothrow) uint8_t[size], WorkingBlockRelease{});
#else
  // Mapped with a huge page to spare, so that the block can begin on a huge
  // page's boundary.
  constexpr size_t HugePageSize = size_t{2} << 20;
  const size_t length = (size + HugePageSize - 1) / HugePageSize * HugePageSize + HugePageSize;
  void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return WorkingBlock(nullptr, WorkingBlockRelease{});
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(mapped) + HugePageSize - 1) / HugePageSize * HugePageSize;
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // advice only: fine when refused
  return WorkingBlock(reinterpret_cast<uint8_t*>(aligned), WorkingBlockRelease{mapped, length});
#endif
}

std::string CaseFoldedKey(const std::string& path) { return UpperCase(path); }

}  // namespace Host
