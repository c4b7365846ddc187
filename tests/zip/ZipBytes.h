// Builds small ZIP archives byte by byte for the tests of the ZIP container:
// stored entries, with every header field settable, an optional stub in
// front (with or without adjusted offsets) and an optional archive comment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ziptest {

// Tests fill this with designated initializers, which must follow the order of declaration, so
// moving a field can stop them from compiling.
struct TEntry {
  std::string Name{};
  std::string Data{};
  uint16_t VersionMadeBy = 0x031E;  // host 3, version 3.0
  uint16_t VersionNeeded = 10;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t Time = 0x6000;
  uint16_t Date = 0x5821;
  uint32_t ExternalAttributes = 0;
  std::string Extra{};
  std::string Comment{};
  // Overrides of the central directory values (none when all bits set).
  uint32_t CompressedSizeOverride = 0xFFFFFFFF;
  // This flag alone decides whether the override is written. The value cannot decide it, since
  // 0xFFFFFFFF is itself a size that a test puts into the header.
  bool OverrideCompressedSize = false;
};

// Writes the low byte first, as ZIP fields are stored, and drops everything above 16 bits: 0x12345
// becomes 45 23.
inline void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// The low half goes first, so 0x06054B50 becomes 50 4B 05 06, the bytes "PK\5\6".
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The usual ZIP checksum, reckoned bit by bit from the low end. The start value and the final
// inversion cancel out for empty data, which gives 0.
inline uint32_t Crc32Of(const std::string& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// Gives 46 fixed bytes followed by name, extra field and comment, in that order. The offset is
// written as passed, and the uncompressed size is the true one even when the compressed size is
// overridden.
inline std::string CentralHeader(const TEntry& e, uint32_t offset) {
  std::string out{};
  Put32(out, 0x02014B50);
  Put16(out, e.VersionMadeBy);
  Put16(out, e.VersionNeeded);
  Put16(out, e.Flags);
  Put16(out, e.Method);
  Put16(out, e.Time);
  Put16(out, e.Date);
  Put32(out, Crc32Of(e.Data));
  Put32(out, e.OverrideCompressedSize ? e.CompressedSizeOverride : static_cast<uint32_t>(e.Data.size()));
  Put32(out, static_cast<uint32_t>(e.Data.size()));
  Put16(out, static_cast<uint32_t>(e.Name.size()));
  Put16(out, static_cast<uint32_t>(e.Extra.size()));
  Put16(out, static_cast<uint32_t>(e.Comment.size()));
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, e.ExternalAttributes);
  Put32(out, offset);
  return out + e.Name + e.Extra + e.Comment;
}

// The comment length is passed apart from the comment so that the two can disagree. The count is
// written twice, for this disk and, 10 bytes in, as the total.
inline std::string EndRecord(uint16_t entries, uint32_t directorySize, uint32_t directoryOffset,
                             const std::string& comment, uint16_t commentLength) {
  std::string out{};
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, entries);
  Put16(out, entries);
  Put32(out, directorySize);
  Put32(out, directoryOffset);
  Put16(out, commentLength);
  return out + comment;
}

struct TArchiveOptions {
  std::string Prefix{};           // bytes in front of the archive (a stub)
  bool AdjustOffsets = true;    // offsets counted from the start of the file
  std::string Comment{};
  // A negative value means no override, so 0 can be forced as a length.
  int CommentLengthOverride = -1;
  std::string BetweenDirectoryAndEnd{};  // e.g. ZIP64 records
  int64_t DirectoryOffsetOverride = -1;
};

inline std::string BuildZip(const std::vector<TEntry>& entries, const TArchiveOptions& options = {}) {
  std::string body{};
  std::vector<uint32_t> offsets;
  // With unadjusted offsets the base is 0, so entries and directory alike are recorded as if the
  // prefix were not there.
  const uint32_t base = options.AdjustOffsets ? static_cast<uint32_t>(options.Prefix.size()) : 0;
  for (const TEntry& e : entries) {
    offsets.push_back(base + static_cast<uint32_t>(body.size()));
    Put32(body, 0x04034B50);
    Put16(body, e.VersionNeeded);
    Put16(body, e.Flags);
    Put16(body, e.Method);
    Put16(body, e.Time);
    Put16(body, e.Date);
    Put32(body, Crc32Of(e.Data));
    Put32(body, static_cast<uint32_t>(e.Data.size()));
    Put32(body, static_cast<uint32_t>(e.Data.size()));
    Put16(body, static_cast<uint32_t>(e.Name.size()));
    // The extra field goes into the central directory only; a local header here is 30 bytes plus
    // the name.
    Put16(body, 0);
    body += e.Name + e.Data;
  }
  std::string directory{};
  for (size_t i = 0; i < entries.size(); ++i) directory += CentralHeader(entries[i], offsets[i]);
  const uint32_t directoryOffset = options.DirectoryOffsetOverride >= 0
                                       ? static_cast<uint32_t>(options.DirectoryOffsetOverride)
                                       : base + static_cast<uint32_t>(body.size());
  const uint16_t commentLength = options.CommentLengthOverride >= 0
                                     ? static_cast<uint16_t>(options.CommentLengthOverride)
                                     : static_cast<uint16_t>(options.Comment.size());
  // The bytes between directory and end record are counted neither in the directory's size nor in
  // its offset.
  return options.Prefix + body + directory + options.BetweenDirectoryAndEnd +
         EndRecord(static_cast<uint16_t>(entries.size()), static_cast<uint32_t>(directory.size()), directoryOffset,
                   options.Comment, commentLength);
}

}  // namespace ziptest
