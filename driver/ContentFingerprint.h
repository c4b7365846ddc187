// A short fingerprint of a file's content, used with -R to notice an archive
// that comes out of itself (or out of an archive with the same content), which
// would otherwise be unpacked again and again until the path grows too long.
#pragma once

#include <cstdint>
#include <string>

struct TContentFingerprint {
  int64_t Size = 0;
  uint32_t Crc32 = 0;
  uint64_t Hash = 0;  // a 64-bit FNV-1a over the content in 8-byte words
  bool operator==(const TContentFingerprint&) const = default;
};

// The fingerprint of the file at path; false when it cannot be read.
bool FingerprintOf(const std::string& path, TContentFingerprint& fingerprint);
