// Deflated and Deflate64 entries of real archives (the shared method
// fixtures, and archives made by 7-Zip with Deflate64 at two levels) decode
// to their stored size and CRC-32, consuming exactly their compressed data.
#include <gtest/gtest.h>

#include "tests/inflate/InflateTestKit.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipEntryLocator.h"

using namespace inflatetest;

namespace {

struct ArchiveCase {
  const char* Path;  // below tests/data
  size_t Entries;    // deflated (8) or Deflate64 (9) entries expected
};

class ArchiveEntries : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(ArchiveEntries, DecodeToStoredSizeAndCrc) {
  const std::string bytes = bwtest::ReadFile(bwtest::TestDataDir() / GetParam().Path);
  size_t decoded = 0;
  for (const auto& entry : bwtest::ListZipEntries(bytes)) {
    if (entry.Method != 8 && entry.Method != 9) continue;
    SCOPED_TRACE(entry.Name);
    const std::string data = bwtest::EntryData(bytes, entry);
    const Decoded d = Decode(data, entry.Method == 9 ? dhEnhancedDeflate : 0, 0, "PK\x03\x04 following data");
    EXPECT_EQ(d.Output.size(), entry.UncompressedSize);
    EXPECT_EQ(d.Result, entry.Crc32);
    EXPECT_EQ(bwtest::ReferenceCrc32(d.Output), entry.Crc32);
    EXPECT_EQ(d.ConsumedSize, static_cast<int64_t>(entry.CompressedSize));
    EXPECT_EQ(d.ProducedSize, static_cast<int64_t>(entry.UncompressedSize));
    ++decoded;
  }
  EXPECT_EQ(decoded, GetParam().Entries);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ArchiveEntries,
                         ::testing::Values(ArchiveCase{"fixtures/methods/deflated.zip", 13},
                                           ArchiveCase{"fixtures/methods/deflate64.zip", 7},
                                           ArchiveCase{"inflate/deflate64_mx1.zip", 4},
                                           ArchiveCase{"inflate/deflate64_mx9.zip", 4}));

// Deflate64 data decoded as plain deflate must not come out right: the
// distance codes above 29 or the long length code make it fail or differ.
TEST(ArchiveEntriesDeflate64, PlainModeDoesNotDecodeFarMatches) {
  const std::string bytes = bwtest::ReadFile(bwtest::TestDataDir() / "inflate/deflate64_mx9.zip");
  const auto entry = bwtest::FindZipEntry(bytes, "far.bin");
  const std::string data = bwtest::EntryData(bytes, entry);
  bool differs = false;
  try {
    differs = Decode(data, 0).Result != entry.Crc32;
  } catch (const EAbInflateError&) {
    differs = true;
  }
  EXPECT_TRUE(differs);
}

}  // namespace
