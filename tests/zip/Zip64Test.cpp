/*
 * Writes ZIP64 archives byte by byte in memory and checks what loading and extracting make of
 * them. Build turns a TArchive64 description into bytes, TLoaded wraps those bytes in an archive
 * with the extraction hook bound, and each test calls Load itself so that it can expect success or
 * a particular error. Contradictions in the end records must stop Load, while bad values in a
 * single entry must only show when that entry is extracted.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/extract/ExtractItem.h"
#include "engine/util/Exceptions.h"
#include "engine/zip/ZipArchive.h"
#include "tests/support/TestPaths.h"
#include "tests/zip/ZipBytes.h"

using ziptest::Crc32Of;
using ziptest::Put16;
using ziptest::Put32;

namespace {

// Low half first, in keeping with the little-endian order of zip fields.
void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

// One stored entry of an archive written with ZIP64 records.
struct TEntry64 {
  std::string Name;
  std::string Data;
  // The central header's sizes (and offset) are 0xFFFFFFFF, their values in
  // the ZIP64 extra field.
  bool SizesInField = false;
  bool OffsetInField = false;
  // What the field says the entry unpacks to, when not its data's size.
  std::optional<uint64_t> DeclaredSize{};
  // The field lacks the values its header defers to it.
  bool FieldCutShort = false;
  // Written as a stream is: the local header has zero sizes in a ZIP64
  // field, a data descriptor with 8-byte sizes follows the data.
  bool Streamed = false;
};

// The defaults describe a consistent archive. Each optional replaces one value that Build would
// otherwise work out, so a test can make a single field lie and leave the rest correct.
struct TArchive64 {
  std::vector<TEntry64> Entries;
  std::string Prefix{};          // data in front that the offsets do not count
  bool SaturateEndRecord = true;  // the classic end record's fields full
  std::optional<uint64_t> LocatorOffset{};
  std::optional<uint64_t> TotalEntries{};
  std::optional<uint64_t> DirectorySize{};
  bool WithZip64Records = true;
};

// Header ID 1, the length of the values in bytes, then the values. An empty list gives a field of
// 4 bytes with length 0, which is how a field lacking its values is written.
std::string Zip64Field(const std::vector<uint64_t>& values) {
  std::string field;
  Put16(field, 0x0001);
  Put16(field, static_cast<uint32_t>(values.size() * 8));
  for (uint64_t v : values) Put64(field, v);
  return field;
}

// Writes the entries first, then the central directory, then the end records, because each stage
// needs positions or sizes from the one before. The prefix is put in front only at the end, so
// none of the recorded offsets include it.
std::string Build(const TArchive64& a) {
  std::string body;
  std::vector<uint64_t> offsets;
  for (const TEntry64& e : a.Entries) {
    offsets.push_back(body.size());
    const uint32_t crc = Crc32Of(e.Data);
    Put32(body, 0x04034B50);
    Put16(body, 45);
    // Bit 3 says that the CRC and sizes follow the data in a descriptor.
    Put16(body, e.Streamed ? 0x0008 : 0);
    Put16(body, 0);
    Put16(body, 0x6000);
    Put16(body, 0x5821);
    Put32(body, e.Streamed ? 0 : crc);
    const std::string localField = e.Streamed ? Zip64Field({0, 0}) : std::string();
    // 0xFFFFFFFF sends the reader to the ZIP64 field, where a streamed entry has zeros, since a
    // writer to a stream does not yet know the sizes.
    Put32(body, e.Streamed ? 0xFFFFFFFF : static_cast<uint32_t>(e.Data.size()));
    Put32(body, e.Streamed ? 0xFFFFFFFF : static_cast<uint32_t>(e.Data.size()));
    Put16(body, static_cast<uint32_t>(e.Name.size()));
    Put16(body, static_cast<uint32_t>(localField.size()));
    body += e.Name + localField + e.Data;
    if (e.Streamed) {
      Put32(body, 0x08074B50);
      Put32(body, crc);
      // Packed and unpacked size are the same because the data is stored.
      Put64(body, e.Data.size());
      Put64(body, e.Data.size());
    }
  }
  std::string directory;
  for (size_t i = 0; i < a.Entries.size(); ++i) {
    const TEntry64& e = a.Entries[i];
    std::vector<uint64_t> values;
    if (e.SizesInField) {
      // The order is fixed: unpacked size, packed size, offset, and a value is present only when
      // its header field is 0xFFFFFFFF. DeclaredSize alters the unpacked size alone, so the packed
      // size still leads to the real data.
      values.push_back(e.DeclaredSize.value_or(e.Data.size()));
      values.push_back(e.Data.size());
    }
    if (e.OffsetInField) values.push_back(offsets[i]);
    // The header fields stay at 0xFFFFFFFF, so the reader is sent to a field that holds nothing.
    if (e.FieldCutShort) values.clear();
    const std::string field = e.SizesInField || e.OffsetInField ? Zip64Field(values) : std::string();
    Put32(directory, 0x02014B50);
    Put16(directory, 0x032D);
    Put16(directory, 45);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0x6000);
    Put16(directory, 0x5821);
    Put32(directory, Crc32Of(e.Data));
    Put32(directory, e.SizesInField ? 0xFFFFFFFF : static_cast<uint32_t>(e.Data.size()));
    Put32(directory, e.SizesInField ? 0xFFFFFFFF : static_cast<uint32_t>(e.Data.size()));
    Put16(directory, static_cast<uint32_t>(e.Name.size()));
    Put16(directory, static_cast<uint32_t>(field.size()));
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    // The Unix file mode, a regular file with 0644, belongs in the upper 16 bits.
    Put32(directory, 0100644u << 16);
    Put32(directory, e.OffsetInField ? 0xFFFFFFFF : static_cast<uint32_t>(offsets[i]));
    directory += e.Name + field;
  }
  // Counted without the prefix: with 333 bytes in front, the directory really begins 333 bytes
  // further on, and the reader has to find that difference itself.
  const uint64_t directoryOffset = body.size();
  const uint64_t recordOffset = directoryOffset + directory.size();
  const uint64_t entries = a.TotalEntries.value_or(a.Entries.size());
  std::string tail;
  if (a.WithZip64Records) {
    Put32(tail, 0x06064B50);
    // The record's size leaves out its own signature and this size field: 56 - 12 = 44.
    Put64(tail, 44);
    Put16(tail, 0x032D);
    Put16(tail, 45);
    Put32(tail, 0);
    Put32(tail, 0);
    Put64(tail, entries);
    Put64(tail, entries);
    Put64(tail, a.DirectorySize.value_or(directory.size()));
    Put64(tail, directoryOffset);
    Put32(tail, 0x07064B50);
    Put32(tail, 0);
    // Points at the ZIP64 end record, which directly follows the directory.
    Put64(tail, a.LocatorOffset.value_or(recordOffset));
    Put32(tail, 1);
  }
  Put32(tail, 0x06054B50);
  Put16(tail, 0);
  Put16(tail, 0);
  // The classic field has 16 bits, so a real count above 65535 is capped at 0xFFFF instead of
  // wrapping round.
  const uint32_t count = a.SaturateEndRecord ? 0xFFFF : static_cast<uint32_t>(std::min<uint64_t>(entries, 0xFFFF));
  Put16(tail, count);
  Put16(tail, count);
  Put32(tail, a.SaturateEndRecord ? 0xFFFFFFFF : static_cast<uint32_t>(directory.size()));
  Put32(tail, a.SaturateEndRecord ? 0xFFFFFFFF : static_cast<uint32_t>(directoryOffset));
  Put16(tail, 0);
  return a.Prefix + body + directory + tail;
}

// The archive loaded from memory, with the stream hook bound.
struct TLoaded {
  explicit TLoaded(const std::string& bytes) : Stream(bytes), Archive(&Stream, Dir / "z64.zip") {
    Archive.ExtractStreamHook = UnpackItemToStream;
  }
  std::string Extract(int32_t index) {
    TMemoryStream out;
    Archive.ExtractItemToStream(index, &out);
    return out.AsString();
  }
  // The order of these members matters: Archive is built from the stream's address and a path in
  // Dir, so both must be constructed before it and destroyed after it.
  bwtest::ScratchDir Dir;
  TMemoryStream Stream;
  TAbZipArchive Archive;
};

TEST(Zip64, ArchivesOfEveryShapeReadByteForByte) {
  const std::string big(70000, 'z');
  const struct {
    const char* what;
    TArchive64 archive;
  } cases[] = {
      {"end records only", {{{"a.txt", "alpha"}, {"b.txt", big}}}},
      {"sizes only in the extra field", {{{"a.txt", "alpha", true}, {"b.txt", big, true}}}},
      {"sizes and offset in the extra field", {{{"a.txt", "alpha", true, true}, {"b.txt", big, true, true}}}},
      {"streamed: ZIP64 local field with zero sizes and a descriptor",
       {{{"a.txt", "alpha", false, false, {}, false, true}, {"b.txt", big, false, false, {}, false, true}}}},
      {"data in front that the offsets do not count",
       {.Entries = {{"a.txt", "alpha", true, true}, {"b.txt", big}}, .Prefix = std::string(333, 'S')}},
      {"end record with real values beside the ZIP64 records",
       {.Entries = {{"a.txt", "alpha"}, {"b.txt", big}}, .SaturateEndRecord = false}},
  };
  for (const auto& c : cases) {
    TLoaded z(Build(c.archive));
    ASSERT_NO_THROW(z.Archive.Load()) << c.what;
    EXPECT_TRUE(z.Archive.HasZip64EndRecord()) << c.what;
    ASSERT_EQ(z.Archive.Count(), 2) << c.what;
    // Depending on the case, this size comes from the central header itself or from its ZIP64
    // field.
    EXPECT_EQ(z.Archive.Contents->Items(1)->GetUnpackedSize(), static_cast<int64_t>(big.size())) << c.what;
    EXPECT_EQ(z.Extract(0), "alpha") << c.what;
    EXPECT_EQ(z.Extract(1), big) << c.what;
  }
}

TEST(Zip64, SixtyFiveThousandFiveHundredAndThirtySixEntries) {
  TArchive64 archive;
  // One more than 16 bits can count: cut to 16 bits the number would be 0, so it has to come from
  // the ZIP64 record.
  for (int i = 0; i < 65536; ++i) archive.Entries.push_back({std::string("f").append(std::to_string(i)), std::to_string(i)});
  TLoaded z(Build(archive));
  z.Archive.Load();
  ASSERT_EQ(z.Archive.Count(), 65536);
  EXPECT_EQ(z.Archive.Contents->Items(65535)->GetStoredName(), "f65535");
  EXPECT_EQ(z.Extract(65535), "65535");
  EXPECT_TRUE(z.Archive.ArchiveFault.empty());
}

// Records that contradict themselves or the file are reported when the
// archive is opened; nothing is read past them or sized by their counts.
TEST(Zip64, ContradictingEndRecordsAreReported) {
  const TEntry64 one{"a.txt", "alpha"};
  const std::string full = Build({{one}});
  // The classic end record takes the last 22 bytes and the locator the 20 before it. Replacing
  // LocatorOffset does not change any length, so the position found in this intact archive also
  // holds for the altered one.
  const uint64_t locatorAt = full.size() - 22 - 20;
  const struct {
    const char* what;
    TArchive64 archive;
    const char* reason;
  } cases[] = {
      {"locator pointing at itself", {.Entries = {one}, .LocatorOffset = locatorAt},
       "the ZIP64 end record is not where its locator points"},
      {"locator pointing past the end", {.Entries = {one}, .LocatorOffset = uint64_t{1} << 60},
       "the ZIP64 end record is not where its locator points"},
      {"2^40 entries claimed", {.Entries = {one}, .TotalEntries = uint64_t{1} << 40},
       "it counts more entries than its central directory can hold"},
      {"directory larger than the file", {.Entries = {one}, .DirectorySize = uint64_t{1} << 50},
       "the central directory is larger than the file before it"},
  };
  for (const auto& c : cases) {
    TLoaded z(Build(c.archive));
    try {
      z.Archive.Load();
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const EAbBadZip64Record& error) {
      EXPECT_EQ(error.Message(), std::string("Damaged ZIP64 record - ") + c.reason) << c.what;
    }
  }
}

TEST(Zip64, EntriesWithImpossibleOrMissingValuesFailAlone) {
  TArchive64 archive{{{"petabyte.txt", "tiny", true, false, uint64_t{1} << 50},
                      {"huge.txt", "tiny", true, false, uint64_t{1} << 63},
                      {"short.txt", "tiny", true, false, {}, true},
                      {"fine.txt", "fine", true}}};
  TLoaded z(Build(archive));
  z.Archive.Load();
  ASSERT_EQ(z.Archive.Count(), 4);
  // 2^50 fits a signed 64-bit size, so the value itself is accepted and the entry fails because
  // its 4 bytes do not add up to it. 2^63 in the next entry is one past the largest such size and
  // is refused as a bad record.
  EXPECT_THROW(z.Extract(0), EAbSizeMismatch);
  try {
    z.Extract(1);
    ADD_FAILURE() << "a size past 2^63 - 1 was taken";
  } catch (const EAbBadZip64Record& error) {
    EXPECT_EQ(error.Message(), "Damaged ZIP64 record - the ZIP64 extra field gives an impossible uncompressed size");
  }
  try {
    z.Extract(2);
    ADD_FAILURE() << "a missing size was made up";
  } catch (const EAbBadZip64Record& error) {
    EXPECT_EQ(error.Message(), "Damaged ZIP64 record - the ZIP64 extra field lacks the uncompressed size");
  }
  // Extracted last, to show that the three failures before it leave the archive usable.
  EXPECT_EQ(z.Extract(3), "fine");
}

TEST(Zip64, VersionFourPointFiveIsReadAndOthersPastTwoPointOneAreNot) {
  // In 0x032D the low byte is 45 and the high byte 3, so only the low byte may count as the
  // version. 22 and 44 show that the versions between 2.1 and 4.5 are not let in along with 45.
  for (const auto& [version, readable] : std::vector<std::pair<uint16_t, bool>>{
           {20, true}, {21, true}, {22, false}, {44, false}, {45, true}, {0x032D, true}, {46, false}, {50, false}}) {
    const std::string bytes =
        ziptest::BuildZip({ziptest::TEntry{.Name = "v.txt", .Data = "v", .VersionNeeded = version}});
    TLoaded z(bytes);
    // Loading succeeds whatever the version; the refusal comes only with extraction.
    z.Archive.Load();
    if (readable)
      EXPECT_EQ(z.Extract(0), "v") << version;
    else
      EXPECT_THROW(z.Extract(0), EAbZipVersion) << version;
  }
}

}  // namespace
