#include "engine/util/AbUtils.h"

#include <cstdio>
#include <cstring>

#include "platform/Errors.h"

namespace {

// Slicing by eight: table k gives the CRC step of a byte followed by k zero
// bytes, so eight input bytes are folded in with eight independent lookups
// instead of a chain of eight dependent ones.
struct TCrc32Slices {
  uint32_t Table[8][256];
  constexpr TCrc32Slices() : Table{} {
    for (uint32_t n = 0; n < 256; ++n) Table[0][n] = Crc32Table[n];
    for (int k = 1; k < 8; ++k)
      for (uint32_t n = 0; n < 256; ++n)
        Table[k][n] = (Table[k - 1][n] >> 8) ^ Table[0][Table[k - 1][n] & 0xFF];
  }
};
constexpr TCrc32Slices kCrc32Slices;

}  // namespace

void UpdateCrc32Block(uint32_t& crc, const void* buffer, size_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  const auto& t = kCrc32Slices.Table;
  uint32_t c = crc;
  while (count >= 8) {
    // The bytes are combined one by one, so the order holds on any host.
    const uint32_t lo = c ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                             uint32_t{p[3]} << 24);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    count -= 8;
  }
  while (count-- > 0) c = Crc32Table[(c ^ *p++) & 0xFF] ^ (c >> 8);
  crc = c;
}

void UpdateCrc32Buffer(uint32_t& crc, const void* buffer, uint16_t count) {
  UpdateCrc32Block(crc, buffer, count);
}

uint8_t PercentOf(int32_t done, int32_t total) {
  if (total > 0xFA0000) {
    // 32-bit unsigned arithmetic: the sum wraps rather than overflowing.
    done = static_cast<int32_t>((static_cast<uint32_t>(done) + 128u) >> 8);
    total = static_cast<int32_t>((static_cast<uint32_t>(total) + 128u) >> 8);
  }
  if (total <= 0) return 0;
  if (done >= total) return 100;
  if (done <= 0) return 0;  // a negative count is no progress, not a wrapped byte
  return static_cast<uint8_t>(static_cast<int64_t>(done) * 100 / total);
}

// ---- Paths and names ---------------------------------------------------------

namespace {

bool IsPathDelimiter(char c) { return c == '\0' || c == ':' || c == '\\'; }

// Position (0-based) of the last backslash or colon, or npos.
size_t LastNameDelimiter(const std::string& path) { return path.find_last_of("\\:"); }

std::string AsciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return text;
}

}  // namespace

void SlashesToBackslashes(std::string& path) {
  for (char& c : path)
    if (c == '/') c = '\\';
}

std::string AddTrailingBackslash(const std::string& path) {
  if (path.empty() || IsPathDelimiter(path.back())) return path;
  return path + '\\';
}

int GetPathKind(const std::string& path) {
  if (path.find("\\\\") != std::string::npos || path.find(':') != std::string::npos) return 2;
  if (path.find_first_of("\\/") != std::string::npos) return 1;
  return 0;
}

int NthBackslashPosition(const std::string& text, int n) {
  int seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && ++seen == n) return static_cast<int>(i);
  }
  return static_cast<int>(text.size());
}

void SplitPath(const std::string& path, std::string& drive, std::string& directory, std::string& name) {
  std::string copy = path;
  SlashesToBackslashes(copy);
  const size_t last = LastNameDelimiter(copy);
  if (last == std::string::npos) {
    directory.clear();
    name = copy;
  } else {
    directory = copy.substr(0, last + 1);
    name = copy.substr(last + 1);
  }
  if (directory.find("\\\\") != std::string::npos) {
    const size_t cut = static_cast<size_t>(NthBackslashPosition(directory, 4));
    drive = directory.substr(0, cut);
    directory.erase(0, cut + 1);
  } else if (const size_t colon = directory.find(':'); colon != std::string::npos) {
    drive = directory.substr(0, colon + 1);
    directory.erase(0, colon + 1);
    if (!directory.empty() && directory[0] == '\\') directory.erase(0, 1);
  }
}

// ---- Wildcards -----------------------------------------------------------------

bool MatchWildcard(const std::string& text, int textPos, const std::string& mask, int maskPos) {
  if (text.empty()) return mask.empty();
  if (maskPos == 1 && (mask == "*.*" || mask == "*")) return true;
  const int textEnd = static_cast<int>(text.size());
  const int maskEnd = static_cast<int>(mask.size());
  if (mask.empty()) return textPos == textEnd + 1;
  // Each star may take any run of characters, tried shortest first; when a
  // later character fails, only the most recent star needs to take one more
  // character (an earlier star taking more can never succeed where the later
  // one failed), so the walk is linear per star instead of exponential.
  int i = textPos;
  int j = maskPos;
  int starMask = 0;  // mask position after the last star seen, 0 for none
  int starText = 0;  // text position that star's run ends before
  for (;;) {
    if (j <= maskEnd && mask[static_cast<size_t>(j - 1)] == '*') {
      while (j <= maskEnd && mask[static_cast<size_t>(j - 1)] == '*') ++j;
      if (j > maskEnd) return true;  // a last star matches the rest
      starMask = j;
      starText = i;
      continue;
    }
    if (j > maskEnd && i > textEnd) return true;
    if (j <= maskEnd && i <= textEnd &&
        (mask[static_cast<size_t>(j - 1)] == '?' || mask[static_cast<size_t>(j - 1)] == text[static_cast<size_t>(i - 1)])) {
      ++i;
      ++j;
      continue;
    }
    if (starMask == 0 || starText > textEnd) return false;
    i = ++starText;
    j = starMask;
  }
}

bool MatchFileSpec(const std::string& name, const std::string& spec) {
  const std::string upperName = AsciiUpper(name);
  const std::string upperSpec = AsciiUpper(spec);
  const size_t specCut = LastNameDelimiter(upperSpec);
  const size_t nameCut = LastNameDelimiter(upperName);
  const std::string nameDir = nameCut == std::string::npos ? std::string() : upperName.substr(0, nameCut + 1);
  const std::string nameLast = nameCut == std::string::npos ? upperName : upperName.substr(nameCut + 1);
  std::string specLast = upperSpec;
  if (specCut != std::string::npos) {
    if (!MatchWildcard(nameDir, 1, upperSpec.substr(0, specCut + 1), 1)) return false;
    specLast = upperSpec.substr(specCut + 1);
  }
  return MatchWildcard(nameLast, 1, specLast, 1);
}

// ---- Host paths and files --------------------------------------------------------

bool IsExistingDirectory(const std::string& path) {
  if (path.find_first_of("*?") != std::string::npos) return false;
  return Host::FolderExists(path);
}

std::vector<std::string> DirectoryPathPrefixes(const std::string& path, char separator) {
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
  prefixes.push_back(path);
  return prefixes;
}

void CreateDirectoryPath(const std::string& path) {
  if (IsExistingDirectory(path)) return;
  for (const std::string& prefix : DirectoryPathPrefixes(path, '/')) {
    if (prefix.empty() || IsExistingDirectory(prefix)) continue;
    const int error = Host::CreateFolder(prefix);
    // Someone else may have made it in the meantime.
    if (error != 0 && !IsExistingDirectory(prefix))
      throw EInOutError("Cannot create folder \"" + prefix + "\". " + std::strerror(error), error);
  }
}

int64_t FileSizeOf(const std::string& fileName) { return Host::GetFileSize(fileName); }

int SetFileDosDateTime(const std::string& fileName, uint32_t dosDateTime) {
  return Host::SetDosDateTime(fileName, dosDateTime);
}

int SetFileAttributesTo(const std::string& fileName, uint32_t attributes) {
  return Host::SetAttributes(fileName, attributes);
}

bool CopyFileTo(const std::string& source, const std::string& target, bool failIfExists) {
  return Host::CopyFile(source, target, failIfExists);
}

void FlushFile(int handle) {
  const int error = Host::FlushHandle(handle);
  if (error != 0) throw EOSError(std::string("Cannot flush file. ") + std::strerror(error), error);
}

std::string CreateTempFileName(const std::string& directory, bool create) {
  const std::string folder =
      (!directory.empty() && IsExistingDirectory(directory)) ? directory : Host::TempFolder();
  return Host::MakeTempFileName(folder, "VMS", create);
}

// ---- Split sets ---------------------------------------------------------------------

void MakeSpanFileName(std::string& fileName, uint16_t imageNumber) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%.2d", (imageNumber + 1) % 100);
  // The extension starts at the last dot after the last folder separator.
  const size_t dot = fileName.find_last_of(".\\/:");
  const bool hasExtension = dot != std::string::npos && fileName[dot] == '.';
  const std::string extension = hasExtension ? fileName.substr(dot) : std::string();
  std::string replacement = ".";
  if (extension.size() >= 2) replacement += extension[1];
  replacement += digits;
  fileName = (hasExtension ? fileName.substr(0, dot) : fileName) + replacement;
}

bool IsRemovableDrive(const std::string& fileName) { return Host::IsRemovable(fileName); }

// ---- The archive lock ------------------------------------------------------------

TAbPadLock::TAbPadLock() = default;
TAbPadLock::~TAbPadLock() = default;

void TAbPadLock::SetLocked(bool value) {
  if (value) {
    if (Host::IsMultiThread()) {
      Section_.Enter();
      ++Count_;
    }
  } else if (Count_ > 0) {
    --Count_;
    Section_.Leave();
  }
}
