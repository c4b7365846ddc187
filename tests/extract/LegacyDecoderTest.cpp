#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/crypt/LegacyDecryptor.h"
#include "engine/extract/LegacyDecoder.h"
#include "engine/extract/Methods.h"
#include "engine/util/Exceptions.h"
#include "platform/Streams.h"
#include "tests/support/FixtureManifest.h"
#include "tests/support/Sha256.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipEntryLocator.h"
#include "tests/extract/LegacyStreams.h"

using namespace legacytest;

namespace {

// ---- Real archives -------------------------------------------------------------

struct TFixtureEntry {
  std::string Archive;
  bwtest::TManifestEntry Entry;
};

// Every entry of a legacy method (shrink, reduce, implode) in the archives of
// the corpus.
std::vector<TFixtureEntry> LegacyFixtureEntries() {
  std::vector<TFixtureEntry> rows;
  for (const bwtest::TManifestArchive& archive : bwtest::ReadFixtureManifest()) {
    if (!archive.Opens) continue;
    for (const bwtest::TManifestEntry& e : archive.Entries)
      if (e.Method >= 1 && e.Method <= 6) rows.push_back({archive.Path, e});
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
  helper.Routine = LegacyRoutineFor(helper.Method);
  helper.DictionarySizeCode = e.Method == 6 ? ((e.Flags & 2) ? 2 : 1) : 0;
  helper.TreeCountCode = e.Method == 6 ? ((e.Flags & 4) ? 3 : 2) : 0;
  TDecoded out;
  helper.ProgressHook = [&out](uint8_t percent, bool&) { out.Percents.push_back(percent); };
  out.Crc = helper.Unpack();
  out.Bytes = destination.AsString();
  return out;
}

TEST(LegacyDecoder, EveryFixtureEntryDecodesByteExact) {
  const std::vector<TFixtureEntry> rows = LegacyFixtureEntries();
  ASSERT_GE(rows.size(), 80u);
  int methodsSeen[7] = {};
  int damaged = 0;
  for (const auto& [archive, row] : rows) {
    SCOPED_TRACE(archive + " " + row.Name);
    const std::string bytes = bwtest::ReadFile(bwtest::TestDataDir() / "fixtures" / archive);
    const bwtest::TZipEntryInfo e = bwtest::FindZipEntry(bytes, row.RawName);
    ASSERT_EQ(e.Method, row.Method);
    const TDecoded d = DecodeEntry(bytes, e, row.Password);
    EXPECT_EQ(static_cast<int64_t>(d.Bytes.size()), row.Size);
    EXPECT_EQ(bwtest::Sha256Hex(d.Bytes), row.Sha256);
    // The CRC-32 returned is the one of the bytes written; it equals the
    // stored one unless the manifest says the entry's CRC is damaged.
    EXPECT_EQ(d.Crc, bwtest::ReferenceCrc32(d.Bytes));
    ASSERT_TRUE(row.CrcMatches.has_value());
    if (*row.CrcMatches) {
      EXPECT_EQ(d.Crc, row.Crc32);
    } else {
      EXPECT_NE(d.Crc, row.Crc32);
      ++damaged;
    }
    // Progress rises and ends at 100 for every entry with content. Shrink and
    // reduce report when each 32 KiB of output is handed on and at the end.
    for (size_t i = 1; i < d.Percents.size(); ++i) EXPECT_LT(d.Percents[i - 1], d.Percents[i]);
    if (row.Method <= 5 && row.Size > 0) {
      std::vector<int> expected;
      for (int64_t at = 32768; at < row.Size; at += 32768)
        if (const int p = static_cast<int>(at * 100 / row.Size); p > 0) expected.push_back(p);
      expected.push_back(100);
      EXPECT_EQ(d.Percents, expected);
    }
    if (row.Size > 0) {
      ASSERT_FALSE(d.Percents.empty());
      EXPECT_EQ(d.Percents.back(), 100);
    } else {
      EXPECT_TRUE(d.Percents.empty());
    }
    ++methodsSeen[row.Method];
  }
  for (int m = 1; m <= 6; ++m) EXPECT_GT(methodsSeen[m], 0) << "method " << m;
  EXPECT_GT(damaged, 0) << "no entry with a damaged CRC-32";
}

// ---- Hand-made streams ---------------------------------------------------------

TEST(LegacyDecoder, EmptyEntriesReadTheirTablesOnly) {
  TBitWriter reduce;
  for (int x = 0; x < 256; ++x) reduce.Put(0, 6);
  reduce.PutBytes("garbage after the sets");
  TBitWriter implode;
  PutUniformTree(implode, 64, 6);
  PutUniformTree(implode, 64, 6);
  implode.PutBytes("garbage after the trees");
  for (uint8_t method = 2; method <= 5; ++method) {
    const TRun run = Decode(reduce.Bytes(), method, 0);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(run.Crc, 0u);
  }
  const TRun run = Decode(implode.Bytes(), 6, 0, 1, 2);
  EXPECT_EQ(run.Output, "");
  EXPECT_EQ(run.Crc, 0u);
}

// ---- Damaged data stops cleanly -------------------------------------------------

TEST(LegacyDecoder, DamagedDataStopsWithinTheTables) {
  // A follower set of 33.
  TBitWriter sets;
  sets.Put(33, 6);
  sets.PutBytes(std::string(64, 'x'));
  EXPECT_EQ(Decode(sets.Bytes(), 2, 100).Output, "");

  // More bit lengths than the length tree has symbols.
  TBitWriter tree;
  tree.Put(4, 8);
  for (int i = 0; i < 5; ++i) tree.Put(0xF5, 8);
  tree.PutBytes(std::string(64, 'x'));
  EXPECT_EQ(Decode(tree.Bytes(), 6, 100, 1, 2).Output, "");

  // Shrink codes raised past 13 bits: decoding stops where the size would pass 13.
  std::vector<std::pair<uint32_t, int>> codes = {{'a', 9}};
  for (int bits = 9; bits < 13; ++bits) codes.insert(codes.end(), {{256, bits}, {1, bits}});
  codes.insert(codes.end(), {{'b', 13}, {256, 13}, {1, 13}, {'c', 14}, {'d', 14}});
  EXPECT_EQ(Decode(Shrunk(codes), 1, 4).Output, "ab");

  // A string whose prefix chain never ends: after the clear frees 257 while
  // it is the previous code, the next new code 257 becomes its own prefix.
  const TRun loop = Decode(Shrunk({{'a', 9}, {'b', 9}, {257, 9}, {256, 9}, {2, 9}, {'c', 9},
                                {257, 9}, {'d', 9}}), 1, 8);
  EXPECT_EQ(loop.Output, "ababc");
}

TEST(LegacyDecoder, EndOfInputAndSourceFailures) {
  // The source holds fewer bytes than the packed size says.
  TMemoryStream source(ReducedPlain("abc"));
  TMemoryStream destination;
  TAbUnzipHelper helper(&source, &destination, nullptr);
  helper.PackedSize = 4000;
  helper.UnpackedSize = 10;
  helper.Method = 2;
  helper.Routine = LegacyRoutineFor(helper.Method);
  try {
    helper.Unpack();
    FAIL() << "no exception";
  } catch (const EAbReadError& e) {
    EXPECT_EQ(e.Message(), "Error reading archive");
  }
  // The bytes decoded before the failure still reach the destination.
  EXPECT_EQ(destination.AsString(), "abc");

  // A packed size that ends the input early just ends the output.
  const std::string data = ReducedPlain("abcdef");
  TMemoryStream source2(data);
  TMemoryStream destination2;
  TAbUnzipHelper short2(&source2, &destination2, nullptr);
  short2.PackedSize = static_cast<int64_t>(data.size()) - 2;
  short2.UnpackedSize = 6;
  short2.Method = 2;
  short2.Routine = LegacyRoutineFor(short2.Method);
  const uint32_t crc = short2.Unpack();
  EXPECT_EQ(destination2.AsString(), "abcd");
  EXPECT_EQ(crc, bwtest::ReferenceCrc32("abcd"));
}

TEST(LegacyDecoder, SizesAboveTwoGigabytesAreUnsigned) {
  // The entry's 32-bit sizes are taken as unsigned: 3,000,000,000 is not a
  // negative size that would end decoding before it starts.
  TMemoryStream source(ReducedPlain("abc"));
  TMemoryStream destination;
  TAbUnzipHelper helper(&source, &destination, nullptr);
  helper.UnpackedSize = 3000000000LL;
  helper.Method = 2;
  helper.Routine = LegacyRoutineFor(helper.Method);
  std::vector<int> seen;
  helper.ProgressHook = [&seen](uint8_t percent, bool&) { seen.push_back(percent); };
  EXPECT_EQ(helper.Unpack(), bwtest::ReferenceCrc32("abc"));
  EXPECT_EQ(destination.AsString(), "abc");
  EXPECT_TRUE(seen.empty());  // 3 bytes of 3 GB is still 0 %
}

TEST(LegacyDecoder, OtherMethodsAreRefusedAfterThePasswordCheck) {
  for (uint8_t method : {0, 7, 8, 10}) {
    TMemoryStream source(std::string(100, 'x'));
    TMemoryStream destination;
    TAbUnzipHelper helper(&source, &destination, nullptr);
    helper.Method = method;
    helper.Routine = LegacyRoutineFor(helper.Method);
    try {
      helper.Unpack();
      FAIL() << "no exception for method " << int(method);
    } catch (const EAbZipInvalidMethod& e) {
      EXPECT_EQ(e.Message(), "Cannot extract file - unsupported compression method");
    }
  }
  const std::string archive = bwtest::ReadFile(bwtest::TestDataDir() / "crypt" / "zip_stored_bit3.zip");
  const bwtest::TZipEntryInfo e = bwtest::FindZipEntry(archive, "fox.txt");
  for (const std::string password : {"wrong", "secret"}) {
    TMemoryStream source(archive);
    source.SetPosition(static_cast<int64_t>(e.DataOffset));
    TMemoryStream destination;
    TAbZDecoder decoder(password, &source, static_cast<uint32_t>(e.DosTime) << 16, true);
    TAbUnzipHelper helper(&source, &destination, &decoder);
    helper.PackedSize = e.CompressedSize;
    helper.Method = 8;
    helper.Routine = LegacyRoutineFor(helper.Method);
    if (password == "wrong")
      EXPECT_THROW(helper.Unpack(), EAbZipInvalidPassword);
    else
      EXPECT_THROW(helper.Unpack(), EAbZipInvalidMethod);
  }
}

TEST(LegacyDecoder, ProgressAbortStopsTheEntry) {
  const std::string bytes =
      bwtest::ReadFile(bwtest::TestDataDir() / "fixtures" / "methods" / "imploded_8k_3trees.zip");
  const bwtest::TZipEntryInfo e = bwtest::FindZipEntry(bytes, "mixed_100000.bin");
  TMemoryStream source(bytes);
  source.SetPosition(static_cast<int64_t>(e.DataOffset));
  TMemoryStream destination;
  TAbUnzipHelper helper(&source, &destination, nullptr);
  helper.PackedSize = e.CompressedSize;
  helper.UnpackedSize = e.UncompressedSize;
  helper.Method = 6;
  helper.Routine = LegacyRoutineFor(helper.Method);
  helper.DictionarySizeCode = 2;
  helper.TreeCountCode = 3;
  std::vector<int> seen;
  helper.ProgressHook = [&seen](uint8_t percent, bool& abort) {
    seen.push_back(percent);
    abort = percent >= 40;
  };
  try {
    helper.Unpack();
    FAIL() << "no exception";
  } catch (const EAbUserAbort& e2) {
    EXPECT_EQ(e2.Message(), "Process aborted by user");
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_GE(seen.back(), 40);
  EXPECT_LT(seen.back(), 100);
  EXPECT_EQ(helper.LastPercent, seen.back());
}

}  // namespace
