#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/crypt/AbZipCry.h"
#include "engine/extract/AbUnzHlp.h"
#include "engine/util/AbExcept.h"
#include "platform/Streams.h"
#include "tests/support/Sha256.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipEntryLocator.h"

namespace {

// ---- Real archives -------------------------------------------------------------

struct TFixtureEntry {
  std::string Archive, Name;
  int Method = 0;
  int Flags = 0;
  int64_t Size = 0;
  uint32_t Crc = 0;
  std::string Sha256, Password;
};

std::vector<TFixtureEntry> LoadFixtureTable() {
  std::ifstream in(bwtest::TestDataDir() / "fixtures" / "legacy_entries.tsv");
  std::vector<TFixtureEntry> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) f.push_back(field);
    if (f.size() == 7) f.emplace_back();
    if (f.size() != 8) throw std::runtime_error("bad row: " + line);
    rows.push_back({f[0], f[1], std::stoi(f[2]), std::stoi(f[3]), std::stoll(f[4]),
                    static_cast<uint32_t>(std::stoul(f[5], nullptr, 16)), f[6], f[7]});
  }
  return rows;
}

// Decodes one entry of a test archive the way the extraction pipeline does.
struct TDecoded {
  uint32_t Crc = 0;
  std::string Bytes;
  std::vector<int> Percents;
};

TDecoded DecodeEntry(const std::string& archiveBytes, const bwtest::TZipEntryInfo& e,
                     const std::string& password) {
  TMemoryStream source(archiveBytes);
  source.SetPosition(static_cast<int64_t>(e.DataOffset));
  TMemoryStream destination;
  std::unique_ptr<TAbZDecoder> decoder;
  if (e.Flags & 1) {
    const uint32_t check = (e.Flags & 8) ? static_cast<uint32_t>(e.DosTime) << 16 : e.Crc32;
    decoder = std::make_unique<TAbZDecoder>(password, &source, check, true);
  }
  TAbUnzipHelper helper(&source, &destination, decoder.get());
  helper.PackedSize = e.CompressedSize;
  helper.UnpackedSize = e.UncompressedSize;
  helper.Method = static_cast<uint8_t>(e.Method);
  helper.DictionarySizeCode = e.Method == 6 ? ((e.Flags & 2) ? 2 : 1) : 0;
  helper.TreeCountCode = e.Method == 6 ? ((e.Flags & 4) ? 3 : 2) : 0;
  TDecoded out;
  helper.ProgressHook = [&out](uint8_t percent, bool&) { out.Percents.push_back(percent); };
  out.Crc = helper.Unpack();
  out.Bytes = destination.AsString();
  return out;
}

TEST(LegacyDecoder, EveryFixtureEntryDecodesByteExact) {
  const std::vector<TFixtureEntry> rows = LoadFixtureTable();
  ASSERT_GE(rows.size(), 80u);
  int methodsSeen[7] = {};
  for (const TFixtureEntry& row : rows) {
    SCOPED_TRACE(row.Archive + " " + row.Name);
    const std::string bytes = bwtest::ReadFile(bwtest::TestDataDir() / "fixtures" / row.Archive);
    const bwtest::TZipEntryInfo e = bwtest::FindZipEntry(bytes, row.Name);
    ASSERT_EQ(e.Method, row.Method);
    const TDecoded d = DecodeEntry(bytes, e, row.Password);
    EXPECT_EQ(static_cast<int64_t>(d.Bytes.size()), row.Size);
    EXPECT_EQ(d.Crc, row.Crc);
    EXPECT_EQ(bwtest::ReferenceCrc32(d.Bytes), row.Crc);
    EXPECT_EQ(bwtest::Sha256Hex(d.Bytes), row.Sha256);
    // Progress rises and ends at 100 for every entry with content.
    for (size_t i = 1; i < d.Percents.size(); ++i) EXPECT_LT(d.Percents[i - 1], d.Percents[i]);
    if (row.Size > 0) {
      ASSERT_FALSE(d.Percents.empty());
      EXPECT_EQ(d.Percents.back(), 100);
    } else {
      EXPECT_TRUE(d.Percents.empty());
    }
    ++methodsSeen[row.Method];
  }
  for (int m = 1; m <= 6; ++m) EXPECT_GT(methodsSeen[m], 0) << "method " << m;
}

}  // namespace
