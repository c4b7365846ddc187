// Small functions that the archive engine shares: CRC-32, percentages, path
// and wildcard functions on Windows-style paths, the file operations of
// extraction, the part names of split sets, and the archive lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Host.h"

// ---- CRC-32 -----------------------------------------------------------------

namespace AbDetail {
constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
    table[n] = c;
  }
  return table;
}
}  // namespace AbDetail

// The reflected CRC-32 table of polynomial 0xEDB88320, a constant of the program.
inline constexpr std::array<uint32_t, 256> Crc32Table = AbDetail::MakeCrc32Table();

// One CRC-32 step. The value is not conditioned: start from 0xFFFFFFFF and
// invert the final value for the CRC-32 of the ZIP format.
inline uint32_t UpdateCrc32Byte(uint8_t b, uint32_t crc) {
  return Crc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

// crc over the first count bytes of buffer (at most 65535 bytes a call).
void UpdateCrc32Buffer(uint32_t& crc, const void* buffer, uint16_t count);

// The same over any number of bytes; the fast loop that every caller shares.
// Uses carry-less multiplication where the processor has it.
void UpdateCrc32Block(uint32_t& crc, const void* buffer, size_t count);

namespace AbDetail {
// The table-driven form that UpdateCrc32Block falls back on; same values.
void UpdateCrc32Portable(uint32_t& crc, const void* buffer, size_t count);
}  // namespace AbDetail

// ---- Progress -----------------------------------------------------------------

// done as a percentage of total, 0 to 100 (see the scaling of large totals).
uint8_t PercentOf(int32_t done, int32_t total);

// ---- Paths and names (Windows rules, on every host) -----------------------------

void SlashesToBackslashes(std::string& path);
std::string AddTrailingBackslash(const std::string& path);
// 2: absolute (a colon, or two backslashes in a row); 1: relative with a
// folder part; 0: a bare name.
int GetPathKind(const std::string& path);
int NthBackslashPosition(const std::string& text, int n);
// Splits into drive, directory (with its trailing backslash) and name.
void SplitPath(const std::string& path, std::string& drive, std::string& directory, std::string& name);

// ---- Wildcards -------------------------------------------------------------------

// Positions are counted from 1, as in the text.
bool MatchWildcard(const std::string& text, int textPos, const std::string& mask, int maskPos);
bool MatchFileSpec(const std::string& name, const std::string& spec);

// ---- Host paths and files ------------------------------------------------------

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
int SetFileAttributesTo(const std::string& fileName, uint32_t attributes);
bool CopyFileTo(const std::string& source, const std::string& target, bool failIfExists);
// Hands the file's buffers to the kernel; raises EOSError on failure.
void FlushFile(int handle);
std::string CreateTempFileName(const std::string& directory, bool create);

// ---- Split sets ------------------------------------------------------------------

void MakeSpanFileName(std::string& fileName, uint16_t imageNumber);
bool IsRemovableDrive(const std::string& fileName);

// ---- The archive lock ------------------------------------------------------------

// A recursive lock that only takes effect once the process runs more than one thread.
class TAbPadLock {
public:
  TAbPadLock();
  ~TAbPadLock();
  TAbPadLock(const TAbPadLock&) = delete;
  TAbPadLock& operator=(const TAbPadLock&) = delete;

  void SetLocked(bool value);
  bool GetLocked() const { return Count_ > 0; }
  int32_t Count() const { return Count_; }

private:
  Host::TCriticalSection Section_;
  int32_t Count_ = 0;
};
