// A test-only reader of ZIP archives: finds an entry through the central
// directory and gives the fields of its header and where its data begins, so
// that decoder tests can run on real archives without the product's reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bwtest {

struct TZipEntryInfo {
  std::string Name;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t DosTime = 0;
  uint16_t DosDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint32_t LocalHeaderOffset = 0;
  uint64_t DataOffset = 0;  // first byte after the local header
};

// Every entry of the archive held in bytes, in directory order. Throws
// std::runtime_error when the archive's structure cannot be read.
std::vector<TZipEntryInfo> ListZipEntries(const std::string& bytes);

// The entry named name; throws std::runtime_error when there is none.
TZipEntryInfo FindZipEntry(const std::string& bytes, const std::string& name);

// The entry's raw (possibly encrypted, compressed) data.
std::string EntryData(const std::string& bytes, const TZipEntryInfo& entry);

// CRC-32 of the ZIP format over bytes (an independent bitwise version).
uint32_t ReferenceCrc32(const std::string& bytes);

}  // namespace bwtest
