// The host layer's services other than streams: files and folders, dates and
// attributes, temporary files, the console, pauses, locks, text folding and
// code page conversion. The engine and the driver reach the operating system
// only through these functions, so that another host needs only another
// implementation of this header.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Host {

// What differs between hosts in constants: MaxPathLength (the longest host
// path the system handles, in bytes), WindowsStylePaths (whether host paths
// follow the Windows rules: drives, UNC names, both slashes), PathSeparator
// (the separator written into host paths), RestoresSymbolicLinks (whether the
// host's file systems hold symbolic links that extraction may restore),
// NamesAreUtf8 (whether names and the console text are UTF-8, or bytes of a
// code page of one or two bytes per character), and the error codes of HeldFolder::Open. Each host's folder holds its own.
#include "HostTraits.h"

// ---- Host paths -------------------------------------------------------------
// How this host writes paths. Everything outside the host layer builds and
// takes host paths apart through these, never with a separator of its own.

// Whether c separates the components of a host path.
bool IsPathSeparator(char c);
// Whether a host path is absolute.
bool IsAbsolutePath(const std::string& path);
// folder and name joined by one separator (none added when folder is empty
// or already ends in one).
std::string JoinPath(const std::string& folder, const std::string& name);
// The position of the last separator of a host path, or npos.
size_t LastSeparator(const std::string& path);
// A stored name's separators (either slash) turned into the host's.
std::string ToHostSeparators(std::string name);

// ---- Attributes -----------------------------------------------------------
// The attribute bits that the system speaks in, whatever the host.
constexpr uint32_t faReadOnly = 0x01;
constexpr uint32_t faHidden = 0x02;
constexpr uint32_t faSysFile = 0x04;
constexpr uint32_t faVolumeID = 0x08;
constexpr uint32_t faDirectory = 0x10;
constexpr uint32_t faArchive = 0x20;
constexpr uint32_t faAnyFile = 0x3F;

// The attributes of a path (following symbolic links), or -1 when they cannot
// be read. A folder carries faDirectory; a file without any write permission
// bit carries faReadOnly; names beginning with a dot carry faHidden.
int64_t GetAttributes(const std::string& path);

bool FileExists(const std::string& path);    // an existing non-folder
bool FolderExists(const std::string& path);  // an existing folder
// True when the path itself (not what it points to) is a symbolic link.
bool IsSymbolicLink(const std::string& path);

// Makes path a symbolic link to linkText, replacing a file or link already
// there (never what such a link points to): the link is made under a new
// name beside path and renamed over it. Returns 0 or the operating-system
// error code.
int ReplaceWithSymbolicLink(const std::string& linkText, const std::string& path);

// The size of a file in bytes (0 for a folder), or -1 when its attributes
// cannot be read.
int64_t GetFileSize(const std::string& path);
// The size of an existing file that is not a folder, or -1 (one call).
int64_t FileSizeIfFile(const std::string& path);

// ---- Folders --------------------------------------------------------------

// One entry of a folder listing: its name (no folder part) and attributes.
struct TDirEntry {
  std::string Name;
  uint32_t Attributes = 0;
  bool IsSymbolicLink = false;  // the entry itself is a link (to a file or folder)
  // False when the host's names cannot hold the entry's name (on Windows a
  // character outside the ANSI code page): Name then shows each such
  // character as '?', so it names no file and must not be opened.
  bool NameFitsHost = true;
};

// Lists the entries of a folder whose names match the pattern ("*.*" and "*"
// match every name), in the order the file system gives them, including "."
// and "..", every hidden entry, and symbolic links (reported with the
// attributes of what they point to). Returns false, with nothing listed, when
// the folder cannot be read.
bool ListFolder(const std::string& folder, const std::string& pattern,
                std::vector<TDirEntry>& entries);

// The process's current folder, without a trailing separator (except at a
// root: "/" or "C:\\").
std::string CurrentFolder();
// The current folder of a drive (1 to 26 for A to Z, 0 for the current
// drive). A host without drives gives the process's current folder for
// every drive.
std::string CurrentFolderOfDrive(int drive);
// The folder that holds the running program, without a trailing separator.
std::string ProgramFolder();

// Creates one folder. Returns 0 or the operating-system error code.
int CreateFolder(const std::string& path);
// Creates a folder and every missing parent; true when it exists afterwards.
bool ForceFolders(const std::string& path);
// A host path as the system names what it makes there: on Windows without
// the dots and spaces at the end of its last component, which the system
// drops ("x.zip." and "x.zip " are made as "x.zip"); unchanged on POSIX.
std::string PathAsCreated(const std::string& path);
// Whether path reaches an existing entry by a name that is not the entry's
// own: on Windows its short (8.3) name, found by comparing the last
// component with the long name the system keeps, letter case aside; never on
// POSIX.
bool ReachesEntryByAlias(const std::string& path);
// Removes a folder when it is empty; true when it was removed.
bool RemoveEmptyFolder(const std::string& path);
// True when the path names a folder that holds no entries.
bool IsEmptyFolder(const std::string& path);

// A folder that items are written into, held open. The folder an archive
// unpacks into is held as a root for the whole run of the archive, and every
// folder below it is reached from that handle one component at a time,
// never following a symbolic link (on Windows a reparse point); files are
// then made, replaced, dated and removed relative to the open folder, so
// they land where the path said when it was checked, even when a folder on
// the way is renamed or a link is put in its place afterwards.
class HeldFolder {
public:
  HeldFolder() = default;
  ~HeldFolder() { Close(); }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // Holds path itself as a root to reach folders from (the empty path: the
  // current folder). The folders on the way to it are taken as the system
  // resolves them; path itself is not followed when it is a symbolic link
  // (ErrorLinkInPath). Returns 0 or the operating-system error code.
  int OpenRoot(const std::string& path);
  // Holds the same folder that other holds, under its path. Returns 0 or the
  // operating-system error code.
  int HoldSameAs(const HeldFolder& other);
  // Opens folder, a host path that begins with root's path (or is it), from
  // root. Components that are missing are made when create is set, and each
  // one made is added to created. Asking again for the folder that is open
  // costs nothing. Returns 0 or the operating-system error code, with
  // failedAt set to the path that failed: ErrorLinkInPath when a component
  // is a symbolic link (or another reparse point), ErrorNoSuchFolder or
  // ErrorNotAFolder when one is missing or not a folder (without create),
  // ErrorNameTaken when a component cannot be made because a file stands
  // there; the root's own error when it is not open.
  int Open(const HeldFolder& root, const std::string& folder, bool create, std::vector<std::string>* created,
           std::string& failedAt);
  void Close();
  bool IsOpen() const { return Handle_ >= 0; }
  // The path that was opened, as it was given.
  const std::string& Path() const { return Path_; }
  int Handle() const { return Handle_; }

  // Makes a new empty file in the folder for data that is to become one of
  // its files. Where the file system allows, the file has no name until it
  // is placed (name is then empty), so that nothing of it is left however
  // the process ends; otherwise it is made under a name that did not exist,
  // beginning with prefix, and tracked as a temporary file (name is then its
  // full path). Returns its open read-write handle, or -1 with name empty and
  // error set to the operating-system error code.
  int MakeTempFile(const std::string& prefix, std::string& name, int& error) const;
  // Gives a file that MakeTempFile made (its handle, still open, and its
  // name) the name targetName in the folder, replacing what is there: the
  // target is either the old file or the whole new one. A target that is a
  // folder, or a file without any write permission bit (read-only), is
  // never replaced (EACCES, or EISDIR for a folder). A named file is no
  // longer tracked once it is in place. Returns 0 or the operating-system
  // error code.
  int PlaceFile(int handle, const std::string& tempName, const std::string& targetName) const;
  // Removes a file that MakeTempFile made under a name; true when it is gone.
  bool RemoveTempFile(const std::string& tempName) const;
  // Copies the file source (a host path) into a new file of the folder and
  // places it as targetName; finish runs on the new file's handle before it
  // is placed. Returns true on success.
  bool CopyFileInto(const std::string& source, const std::string& targetName,
                    const std::function<void(int handle)>& finish) const;
  // Makes name, in the folder, a symbolic link to linkText, replacing a file
  // or link there (never what such a link points to). Returns 0 or the
  // operating-system error code.
  int ReplaceWithSymbolicLink(const std::string& linkText, const std::string& name) const;
  // Removes folder, a host path below this (root) folder, when it is empty,
  // reaching it from here without following links; true when it was removed.
  bool RemoveEmptyFolder(const std::string& folder) const;
  // Dates the held folder itself from a local MS-DOS date (high 16 bits) and
  // time (low 16 bits), or from a UTC time. Returns 0 or the operating-system
  // error code.
  int SetDosDateTime(uint32_t dosDateTime) const;
  int SetUtcTime(int64_t seconds, uint32_t nanoseconds) const;
  // Whether name, in the folder, is an existing non-folder (following a link).
  bool HoldsFile(const std::string& name) const;

private:
  int Handle_ = -1;
  std::string Path_;
};

// ---- Files ----------------------------------------------------------------

// Deletes a file; true on success. A file that was tracked as temporary
// is no longer tracked.
bool DeleteFile(const std::string& path);

// Temporary files of the run. A tracked file is removed when the process is
// interrupted (SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE on POSIX, Ctrl+C,
// Ctrl+Break or the console closing on Windows; once InstallInterruptCleanup
// has run), so that no temporary file outlives an interrupted run.
// MakeTempFileName tracks the files it creates, CopyFile the file it copies
// into; DeleteFile forgets.
void TrackTempFile(const std::string& path);
void ForgetTempFile(const std::string& path);
// How many temporary files are tracked now (0 between entries).
int TrackedTempFileCount();
// Makes an interrupt remove every tracked file, then end the process as the
// interrupt would. On POSIX a signal that is ignored when this is called
// stays ignored.
void InstallInterruptCleanup();

// Copies source to target. With failIfExists an existing target is left alone
// and the copy fails. An existing target is replaced atomically (a new file
// beside it renamed over it), so a failed copy never loses the old content; a
// target without any write permission bit counts as read-only and is never
// replaced. Returns true on success.
bool CopyFile(const std::string& source, const std::string& target, bool failIfExists);

// Renames source (a file of ours) over target in the same file system: the
// target is either the old file or the whole new one. A target that is a
// folder, or a file without any write permission bit (read-only), is never
// replaced. A tracked temporary source is no longer tracked once it is in
// place. Returns true on success.
bool ReplaceFile(const std::string& source, const std::string& target);

// Sets a file's modification time from a local MS-DOS date (high 16 bits)
// and time (low 16 bits). Folders are not dated. Returns 0 or the
// operating-system error code.
int SetDosDateTime(const std::string& path, uint32_t dosDateTime);

// Applies archive attributes to a file or folder: a Unix mode in the high 16
// bits gives its 0777 bits, otherwise the read-only bit removes the write
// bits of a file. A folder always keeps owner read, write and search. Returns
// 0 or the operating-system error code.
int SetAttributes(const std::string& path, uint32_t attributes);
// Sets a file's modification time from a UTC time: seconds since 1970-01-01
// 00:00:00 UTC and nanoseconds (kept as far as the file system keeps them).
// As SetDosDateTime: folders and read-only files are not dated. Returns 0 or
// the operating-system error code.
int SetUtcTime(const std::string& path, int64_t seconds, uint32_t nanoseconds);
int SetUtcTimeOfHandle(int handle, int64_t seconds, uint32_t nanoseconds);

// SetDosDateTime and SetAttributes for an open file or folder.
int SetDosDateTimeOfHandle(int handle, uint32_t dosDateTime);
int SetAttributesOfHandle(int handle, uint32_t attributes);

// Hands every buffered byte of an open file to the kernel. Returns 0 or the
// operating-system error code.
int FlushHandle(int handle);

// The temporary folder ($TMPDIR, else /tmp, on POSIX; the system's
// temporary folder on Windows), without a trailing separator.
std::string TempFolder();

// A new unique file name in the folder, beginning with prefix. With create the
// file is created empty under a name that did not exist before, and tracked
// as a temporary file. Returns the full name, or an empty text when no name
// could be made.
std::string MakeTempFileName(const std::string& folder, const std::string& prefix, bool create);

// Whether a path lies on removable media (never on POSIX; a drive that the
// system reports as removable on Windows).
bool IsRemovable(const std::string& path);
// Free bytes on the file system that holds the path, or -1 when unknown.
int64_t FreeSpace(const std::string& path);

// ---- Process and console ---------------------------------------------------

// Writes bytes to standard output (buffered) and flushes it. On POSIX a write
// that fails because the reader of the console pipe went away removes every
// tracked file and ends the process: by SIGPIPE, or when that signal is
// ignored, with exit status 141 (128 + SIGPIPE, what a shell shows for a
// program that SIGPIPE ended).
void WriteOut(const std::string& text);
void FlushOut();

// Waits the given number of milliseconds.
void Pause(int milliseconds);

// Whether standard output is a terminal (on Windows a console), where a
// person may be reading it as it comes, rather than a file or a pipe.
bool OutputIsTerminal();

// How many CPUs the process may run on (its affinity mask); at least 1.
int AvailableProcessors();

// Asks an OK/Cancel question; true for OK. On POSIX on the terminal (without
// a terminal on standard input the answer is Cancel), on Windows in a
// message box.
bool AskOkCancel(const std::string& text, const std::string& title);

// ---- Threads ----------------------------------------------------------------

// A recursive critical section.
class TCriticalSection {
public:
  TCriticalSection();
  ~TCriticalSection();
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;
  void Enter();
  void Leave();

private:
  struct Impl;
  std::unique_ptr<Impl> Impl_;
};

// True once the process runs more than one thread.
bool IsMultiThread();

// ---- Text -----------------------------------------------------------------

// ASCII case-insensitive comparison: <0, 0 or >0. Other bytes compare as they are.
int CompareText(const std::string& a, const std::string& b);
bool SameText(const std::string& a, const std::string& b);
// Whether two host paths name the same entry by their text: compared exactly
// on a host whose file names are case-sensitive, ignoring letter case on
// Windows.
bool SamePath(const std::string& a, const std::string& b);
// ASCII upper case; other bytes unchanged.
std::string UpperCase(const std::string& text);
// A key for a host path under which two paths are equal when a file system
// that ignores letter case takes them for the same entry: on POSIX (names
// are bytes) ASCII letters in upper case; on Windows every letter of the
// ANSI code page in upper case, as NTFS folds names (the key is then UTF-8
// text, never a path).
std::string CaseFoldedKey(const std::string& path);
// Converts a name made on MS-DOS (code page 437) into the host's names: to
// UTF-8 on POSIX, to the ANSI code page on Windows (from the system's OEM
// code page). False when a character of it has no place in the host's names
// (no stand-in letter is ever taken): hostText is then the name in UTF-8, to
// be shown, never written.
bool OemToHostText(const std::string& text, std::string& hostText);
// Converts a name stored as UTF-8 into the host's names: unchanged on POSIX,
// to the ANSI code page on Windows. False, with hostText empty, when a
// character of it has no place there: written, it would get another name.
bool Utf8ToHostText(const std::string& text, std::string& hostText);
// Whether one component of a path names a device rather than a file: on
// Windows CON, PRN, AUX, NUL, CONIN$, CONOUT$, CONERR$, and COM and LPT with
// a digit 1 to 9 or a superscript 1, 2 or 3, in any letter case, alone or
// before an extension (spaces before the dot do not count), read in the ANSI
// code page; never on POSIX.
bool IsDeviceName(const std::string& component);

// A block of memory for a large working set read all over (a decoder's
// model): backed by huge pages where the host gives them on request, so that
// fewer lookups of the address translation miss. Its bytes are not cleared.
// Null when the memory cannot be had.
struct WorkingBlockRelease {
  void* Mapping = nullptr;  // what the host handed out, when not the block itself
  size_t Length = 0;
  void operator()(uint8_t* block) const;
};
using WorkingBlock = std::unique_ptr<uint8_t[], WorkingBlockRelease>;
WorkingBlock AllocateWorkingBlock(size_t size);

// The system's text for an operating-system error code that a host function
// returned.
std::string ErrorText(int code);

// The current local date and time as short date and long time.
std::string NowText();

}  // namespace Host
