// PPMd entries (method 98): archives of 7-Zip over model orders 2 to 16,
// memory sizes 1 to 256 MiB and both restoration methods (tests/data/ppmd,
// made by its make_fixtures.py), models that run out of memory, the empty and
// one-byte entries that 7-Zip stores rather than packs, and damaged data.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/extract/ExtractItem.h"
#include "engine/util/Exceptions.h"
#include "engine/zip/ZipArchive.h"
#include "tests/extract/ExtractTestArchive.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipBuild.h"
#include "tests/support/ZipEntryLocator.h"

using namespace extracttest;

namespace {

constexpr int PpmdMethod = 98;

fs::path PpmdData() { return bwtest::TestDataDir() / "ppmd"; }

// The two bytes of parameters in front of the data.
std::string Parameters(unsigned order, unsigned megabytes, unsigned restore) {
  const unsigned value = (order - 1) | ((megabytes - 1) << 4) | (restore << 12);
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// One byte as an encoder writes it: a fresh model gives every symbol a
// frequency of 1 out of 257, and the range coder's low end is written out
// as it settles and then in full.
std::string OneByteData(uint8_t byte) {
  uint32_t low = 0;
  uint32_t range = 0xFFFFFFFFu / 257;
  low += byte * range;
  std::string out;
  for (;;) {
    if ((low ^ (low + range)) >= (1u << 24)) {
      if (range >= (1u << 15)) break;
      range = (0u - low) & ((1u << 15) - 1);
    }
    out += static_cast<char>(low >> 24);
    range <<= 8;
    low <<= 8;
  }
  for (int i = 0; i < 4; ++i, low <<= 8) out += static_cast<char>(low >> 24);
  return out;
}

std::string Entry(const std::string& name, const std::string& data, const std::string& packed,
                  const std::string& more = "") {
  return R"({"name":")" + name + R"(","hex":")" + bwtest::Hex(data) + R"(","method":98,"packed_hex":")" +
         bwtest::Hex(packed) + R"(","version_needed":63)" + more + "}";
}

// The packed bytes of the entry name in a fixture archive.
std::string PackedBytesOf(const std::string& archiveName, const std::string& name) {
  const std::string zip = bwtest::ReadFile(PpmdData() / archiveName);
  return bwtest::EntryData(zip, bwtest::FindZipEntry(zip, name));
}

TEST(Ppmd, ArchivesOf7ZipOverOrdersMemorySizesAndRestorationMethods) {
  int packed = 0;
  for (const auto& file : fs::directory_iterator(PpmdData())) {
    if (file.path().extension() != ".zip") continue;
    SCOPED_TRACE(file.path().filename().string());
    TAbZipArchive archive(file.path().string(), fmOpenRead | fmShareDenyNone);
    archive.Load();
    ASSERT_GT(archive.Contents->Count(), 0);
    for (int i = 0; i < archive.Contents->Count(); ++i) {
      auto* item = dynamic_cast<TAbZipItem*>(archive.Contents->Items(i));
      SCOPED_TRACE(item->GetStoredName());
      if (item->CompressionMethod() == PpmdMethod) ++packed;
      TMemoryStream out;
      UnpackItemToStream(&archive, item, &out);
      EXPECT_EQ(out.AsString(), bwtest::ReadFile(PpmdData() / item->GetStoredName()));
    }
  }
  // A text and binary data in each of the 16 archives of the grid, and the
  // long text in each of the two whose model fills up.
  EXPECT_EQ(packed, 2 * 16 + 2);
}

TEST(Ppmd, EmptyAndOneByteEntries) {
  ScratchDir dir;
  TestArchive t(dir, "{\"entries\":[" +
                         Entry("empty", "", Parameters(6, 16, 0) + std::string(4, '\0')) + "," +
                         Entry("nothing", "", "") + "," + Entry("a", "a", Parameters(2, 1, 0) + OneByteData('a')) +
                         "," + Entry("zero", std::string(1, '\0'), Parameters(16, 256, 1) + OneByteData(0)) + "," +
                         Entry("ff", "\xFF", Parameters(8, 1, 1) + OneByteData(0xFF)) + "]}");
  EXPECT_EQ(ExtractOrMessage(t, 0), "");
  EXPECT_EQ(ExtractOrMessage(t, 1), "");
  EXPECT_EQ(ExtractOrMessage(t, 2), "a");
  EXPECT_EQ(ExtractOrMessage(t, 3), std::string(1, '\0'));
  EXPECT_EQ(ExtractOrMessage(t, 4), "\xFF");
}

TEST(Ppmd, DamagedDataFailsWithAReason) {
  const std::string text = bwtest::ReadFile(PpmdData() / "text.txt");
  const std::string good = PackedBytesOf("o6_m16_r0.zip", "text.txt");
  const std::string data = good.substr(2);
  std::string flipped = good;
  for (size_t i = good.size() / 2; i < good.size() / 2 + 4; ++i) flipped[i] = static_cast<char>(flipped[i] ^ 0x55);
  const std::string corrupt = "raised: Compressed data is damaged - PPMd data is corrupt";
  struct Case {
    const char* what;
    std::string packed;
    std::string result;
  };
  const Case cases[] = {
      {"as packed", good, text},
      {"order 1", Parameters(1, 16, 0) + data, "raised: Compressed data is damaged - PPMd model order 1 is not one the format knows"},
      {"restoration method 2", Parameters(6, 16, 2) + data,
       "raised: Compressed data is damaged - unsupported PPMd restoration method 2"},
      {"restoration method 15", Parameters(6, 16, 15) + data,
       "raised: Compressed data is damaged - unsupported PPMd restoration method 15"},
      {"one byte of parameters", good.substr(0, 1), "raised: Compressed data is damaged - PPMd parameters are cut short"},
      {"parameters only", good.substr(0, 2), "raised: Compressed data is damaged - PPMd data ends early"},
      {"cut in half", good.substr(0, good.size() / 2), "raised: Compressed data is damaged - PPMd data ends early"},
      {"four bytes changed in the middle", flipped, corrupt},
      {"another order", Parameters(5, 16, 0) + data, corrupt},
      {"a range coder that starts at its end", Parameters(6, 16, 0) + std::string(8, '\xFF'),
       "raised: Compressed data is damaged - PPMd data does not start as PPMd data does"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TestArchive t(dir, "{\"entries\":[" + Entry("t", text, c.packed) + "]}");
    EXPECT_EQ(ExtractOrMessage(t, 0), c.result);
  }

  // Memory decides when the model starts afresh: the data of a 1 MiB model
  // read with 2 MiB goes astray once the first one filled up.
  const std::string longText = bwtest::ReadFile(PpmdData() / "long.txt");
  const std::string full = PackedBytesOf("full_r0.zip", "long.txt");
  ScratchDir dir;
  TestArchive t(dir, "{\"entries\":[" + Entry("t", longText, full) + "," +
                         Entry("t", longText, Parameters(16, 2, 0) + full.substr(2)) + "]}");
  EXPECT_EQ(ExtractOrMessage(t, 0), longText);
  EXPECT_EQ(ExtractOrMessage(t, 1), corrupt);
}

}  // namespace
