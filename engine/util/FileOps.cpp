#include "engine/util/FileOps.h"

#include <bit>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/Errors.h"

// ---- CRC-32 -------------------------------------------------------------------
//
// Two fast forms give the same values as the byte step of Crc32Table:
//  - slicing by 16: sixteen tables, where table k advances a byte that still
//    has k more bytes to pass through the register, so one step takes 16
//    bytes with 16 independent look-ups instead of a chain of 16 dependent
//    ones. The tables are built at compile time from Crc32Table.
//  - carry-less multiplication (x86 PCLMULQDQ), chosen at run time when the
//    processor has it: four 128-bit lanes are folded forward over 64 bytes at
//    a time by multiplying with x^(512+-64) mod P, then folded to one lane,
//    reduced to 64 bits and brought to 32 bits by a Barrett reduction. The
//    constants are the standard ones for the reflected polynomial 0xEDB88320.

namespace {

using SliceTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr SliceTables MakeSliceTables() {
  SliceTables t{};
  t[0] = Crc32Table;
  for (size_t k = 1; k < 16; ++k)
    for (size_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ Crc32Table[t[k - 1][n] & 0xFF];
  return t;
}

constexpr SliceTables kSlice = MakeSliceTables();

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint32_t CrcBytes(uint32_t c, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) c = Crc32Table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c;
}

uint32_t CrcSliced(uint32_t c, const uint8_t* p, size_t n) {
  if constexpr (std::endian::native != std::endian::little) return CrcBytes(c, p, n);
  while (n >= 16) {
    const uint32_t a = Load32(p) ^ c;
    const uint32_t b = Load32(p + 4);
    const uint32_t d = Load32(p + 8);
    const uint32_t e = Load32(p + 12);
    c = kSlice[15][a & 0xFF] ^ kSlice[14][(a >> 8) & 0xFF] ^ kSlice[13][(a >> 16) & 0xFF] ^ kSlice[12][a >> 24] ^
        kSlice[11][b & 0xFF] ^ kSlice[10][(b >> 8) & 0xFF] ^ kSlice[9][(b >> 16) & 0xFF] ^ kSlice[8][b >> 24] ^
        kSlice[7][d & 0xFF] ^ kSlice[6][(d >> 8) & 0xFF] ^ kSlice[5][(d >> 16) & 0xFF] ^ kSlice[4][d >> 24] ^
        kSlice[3][e & 0xFF] ^ kSlice[2][(e >> 8) & 0xFF] ^ kSlice[1][(e >> 16) & 0xFF] ^ kSlice[0][e >> 24];
    p += 16;
    n -= 16;
  }
  return CrcBytes(c, p, n);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BW_CRC_CLMUL 1

// Folds n bytes (n >= 64, a multiple of 16) into the register.
__attribute__((target("pclmul,sse4.1"))) uint32_t CrcClmul(uint32_t crc, const uint8_t* p, size_t n) {
  alignas(16) static const uint64_t k1k2[2] = {0x0154442bd4, 0x01c6e41596};  // fold by 64 bytes
  alignas(16) static const uint64_t k3k4[2] = {0x01751997d0, 0x00ccaa009e};  // fold by 16 bytes
  alignas(16) static const uint64_t k5k0[2] = {0x0163cd6124, 0x0000000000};  // 128 to 64 bits
  alignas(16) static const uint64_t poly[2] = {0x01db710641, 0x01f7011641};  // P and its Barrett mu

  __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00));
  __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10));
  __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20));
  __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30));
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  p += 64;
  n -= 64;

  while (n >= 64) {
    const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    const __m128i x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
    const __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
    const __m128i x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
    x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
    x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00)));
    x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10)));
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20)));
    x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30)));
    p += 64;
    n -= 64;
  }

  // Four lanes into one.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  for (const __m128i next : {x2, x3, x4}) {
    const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, next), x5);
  }
  // The remaining 16-byte blocks.
  while (n >= 16) {
    const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), x5);
    p += 16;
    n -= 16;
  }

  // 128 bits to 64.
  __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x10);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x5);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x5 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, low32);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_xor_si128(x1, x5);

  // Barrett reduction to 32 bits.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x5 = _mm_and_si128(x1, low32);
  x5 = _mm_clmulepi64_si128(x5, x0, 0x10);
  x5 = _mm_and_si128(x5, low32);
  x5 = _mm_clmulepi64_si128(x5, x0, 0x00);
  x1 = _mm_xor_si128(x1, x5);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

void AbDetail::UpdateCrc32Portable(uint32_t& crc, const void* buffer, size_t count) {
  crc = CrcSliced(crc, static_cast<const uint8_t*>(buffer), count);
}

void UpdateCrc32Block(uint32_t& crc, const void* buffer, size_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint32_t c = crc;
#ifdef BW_CRC_CLMUL
  if (count >= 64 && HasClmul()) {
    const size_t folded = count & ~size_t{15};
    c = CrcClmul(c, p, folded);
    p += folded;
    count -= folded;
  }
#endif
  crc = CrcSliced(c, p, count);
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
  // A plain existence test: "*" and "?" are ordinary characters of host names.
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

void CreateDirectoryPath(const std::string& path, std::vector<std::string>* created) {
  if (IsExistingDirectory(path)) return;
  std::vector<std::string> made;
  for (const std::string& prefix : DirectoryPathPrefixes(path, '/')) {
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
    throw EInOutError("Cannot create folder \"" + prefix + "\". " + std::strerror(error), error);
  }
  if (created != nullptr) created->insert(created->end(), made.begin(), made.end());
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
