/*
 * Finds the entries of a ZIP archive held in memory, independently of the program's own reader.
 * ListZipEntries goes from the end record to the central directory and from there to each local
 * header, and EntryData cuts out the stored bytes at the offset found. Reads go through Get16 and
 * Get32, which throw when they would pass the end.
 */
#include "tests/support/ZipEntryLocator.h"

#include <stdexcept>

namespace bwtest {

namespace {

// Low byte first, as ZIP stores numbers: 50 4B gives 0x4B50. The casts keep a byte from 0x80 up
// from spreading its sign into the higher bits.
uint32_t Get16(const std::string& b, size_t at) {
  if (at + 2 > b.size()) throw std::runtime_error("zip: read past the end");
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}

uint32_t Get32(const std::string& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

}  // namespace

std::vector<TZipEntryInfo> ListZipEntries(const std::string& bytes) {
  if (bytes.size() < 22) throw std::runtime_error("zip: too short");
  size_t end = std::string::npos;
  // The end record is 22 bytes plus an optional comment, so the search starts at the last place it
  // fits and moves back. The index is unsigned, hence the stop at zero inside the loop.
  for (size_t at = bytes.size() - 22;; --at) {
    if (Get32(bytes, at) == 0x06054B50) {
      end = at;
      break;
    }
    if (at == 0) break;
  }
  if (end == std::string::npos) throw std::runtime_error("zip: no end record");
  const uint32_t count = Get16(bytes, end + 10);
  size_t at = Get32(bytes, end + 16);
  std::vector<TZipEntryInfo> entries;
  for (uint32_t i = 0; i < count; ++i) {
    if (Get32(bytes, at) != 0x02014B50) throw std::runtime_error("zip: bad directory entry");
    TZipEntryInfo e;
    e.Flags = static_cast<uint16_t>(Get16(bytes, at + 8));
    e.Method = static_cast<uint16_t>(Get16(bytes, at + 10));
    e.DosTime = static_cast<uint16_t>(Get16(bytes, at + 12));
    e.DosDate = static_cast<uint16_t>(Get16(bytes, at + 14));
    e.Crc32 = Get32(bytes, at + 16);
    // Sizes come from the directory because a local header may hold zeros when they follow the
    // data.
    e.CompressedSize = Get32(bytes, at + 20);
    e.UncompressedSize = Get32(bytes, at + 24);
    const uint32_t nameLen = Get16(bytes, at + 28);
    const uint32_t extraLen = Get16(bytes, at + 30);
    const uint32_t commentLen = Get16(bytes, at + 32);
    e.LocalHeaderOffset = Get32(bytes, at + 42);
    if (at + 46 + nameLen > bytes.size()) throw std::runtime_error("zip: name past the end");
    e.Name = bytes.substr(at + 46, nameLen);
    const size_t local = e.LocalHeaderOffset;
    if (Get32(bytes, local) != 0x04034B50) throw std::runtime_error("zip: bad local header");
    // The local header's own name and extra lengths are used, as its extra field may differ from
    // the directory's. A header at 0 with a five-byte name and no extra gives 35.
    e.DataOffset = local + 30 + Get16(bytes, local + 26) + Get16(bytes, local + 28);
    entries.push_back(e);
    at += 46 + nameLen + extraLen + commentLen;
  }
  return entries;
}

// Returns the first match in directory order when a name occurs twice.
TZipEntryInfo FindZipEntry(const std::string& bytes, const std::string& name) {
  for (const TZipEntryInfo& e : ListZipEntries(bytes))
    if (e.Name == name) return e;
  throw std::runtime_error("zip: no entry " + name);
}

// The bytes as stored, so still compressed or encrypted if the entry is.
std::string EntryData(const std::string& bytes, const TZipEntryInfo& entry) {
  if (entry.DataOffset + entry.CompressedSize > bytes.size())
    throw std::runtime_error("zip: data past the end");
  return bytes.substr(entry.DataOffset, entry.CompressedSize);
}

uint32_t ReferenceCrc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    // The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
    // is applied only for a set bit. Empty input returns 0.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

}  // namespace bwtest
