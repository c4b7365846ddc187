#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/crypt/LegacyDecryptor.h"
#include "engine/extract/LegacyDecoder.h"
#include "engine/util/Exceptions.h"
#include "platform/Streams.h"
#include "tests/support/FixtureManifest.h"
#include "tests/support/Sha256.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipEntryLocator.h"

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

// Writes bits least significant first, as the decoders read them.
class TBitWriter {
public:
  void Put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      Acc_ |= ((value >> i) & 1u) << Count_;
      if (++Count_ == 8) {
        Out_.push_back(static_cast<char>(Acc_));
        Acc_ = 0;
        Count_ = 0;
      }
    }
  }
  // A Shannon-Fano code: its bits go out most significant first.
  void PutCode(uint32_t code, int bits) {
    for (int i = bits - 1; i >= 0; --i) Put((code >> i) & 1u, 1);
  }
  void PutBytes(const std::string& bytes) {
    for (unsigned char c : bytes) Put(c, 8);
  }
  std::string Bytes() const {
    std::string out = Out_;
    if (Count_) out.push_back(static_cast<char>(Acc_));
    return out;
  }

private:
  std::string Out_;
  uint32_t Acc_ = 0;
  int Count_ = 0;
};

struct TRun {
  std::string Output;
  uint32_t Crc = 0;
};

TRun Decode(const std::string& data, uint8_t method, int64_t unpackedSize, uint8_t dictionary = 0,
         uint8_t trees = 0) {
  TMemoryStream source(data);
  TMemoryStream destination;
  TAbUnzipHelper helper(&source, &destination, nullptr);
  EXPECT_EQ(helper.PackedSize, static_cast<int64_t>(data.size()));  // the source's size by default
  helper.UnpackedSize = unpackedSize;
  helper.Method = method;
  helper.DictionarySizeCode = dictionary;
  helper.TreeCountCode = trees;
  TRun run;
  run.Crc = helper.Unpack();
  run.Output = destination.AsString();
  EXPECT_EQ(run.Crc, bwtest::ReferenceCrc32(run.Output));
  return run;
}

// Reduce: every follower set empty, so each byte is 8 plain bits.
std::string ReducedPlain(const std::string& bytes) {
  TBitWriter w;
  for (int x = 0; x < 256; ++x) w.Put(0, 6);
  w.PutBytes(bytes);
  return w.Bytes();
}

TEST(Unreduce, EscapeAndCopies) {
  // 144 then 0 is a single 144.
  EXPECT_EQ(Decode(ReducedPlain(std::string("A\x90\x00" "B", 4)), 2, 3).Output, "A\x90" "B");

  // Factor 1: 144, 0xFF, 0x05, C copies 0x7F + 5 + 3 bytes from 256 + C + 1 back.
  std::string text;
  for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>('a' + i % 23 + (i / 23) % 3));
  const TRun copy = Decode(ReducedPlain(text + "\x90\xFF\x05\x0A"), 2, 300 + 135);
  EXPECT_EQ(copy.Output, text + text.substr(300 - 267, 135));

  // Factor 4 (mask 0x0F): 144, 0x3F -> length 15, escape byte 2 -> 17, then
  // C = 0x10 with high bits 3 -> distance 3 * 256 + 16 + 1.
  std::string longText;
  for (int i = 0; i < 1000; ++i) longText.push_back(static_cast<char>(' ' + (i * 7) % 90));
  const TRun f4 = Decode(ReducedPlain(longText + "\x90\x3F\x02\x10"), 5, 1000 + 20);
  EXPECT_EQ(f4.Output, longText + longText.substr(1000 - 785, 20));

  // A copy from before the start of the output gives zeros.
  EXPECT_EQ(Decode(ReducedPlain("\x90\x02\x04Z"), 2, 6).Output, std::string(5, '\0') + "Z");
}

TEST(Unreduce, FollowerSets) {
  // The set of byte 0 (read last) holds a, b, c; a follower index takes
  // FollowerBits(3) = 2 bits after a 0 flag bit; a 1 flag bit means 8 plain bits.
  TBitWriter w;
  for (int x = 255; x >= 1; --x) w.Put(0, 6);
  w.Put(3, 6);
  w.PutBytes("abc");
  w.Put(0, 1);
  w.Put(1, 2);    // 'b' (the first byte follows byte 0)
  w.Put('Q', 8);  // the set of 'b' is empty: plain
  EXPECT_EQ(Decode(w.Bytes(), 3, 2).Output, "bQ");

  TBitWriter flagged;
  for (int x = 255; x >= 1; --x) flagged.Put(0, 6);
  flagged.Put(3, 6);
  flagged.PutBytes("abc");
  flagged.Put(1, 1);
  flagged.Put('z', 8);
  EXPECT_EQ(Decode(flagged.Bytes(), 3, 1).Output, "z");
}

TEST(Unreduce, FollowerBits) {
  const int expected[33] = {0, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
                            5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  for (int count = 1; count <= 32; ++count)
    EXPECT_EQ(TAbUnzipHelper::FollowerBits(count), expected[count]) << count;
}

// Implode: a tree where every one of n symbols has the same bit length.
void PutUniformTree(TBitWriter& w, int symbols, int bits) {
  const int bytes = symbols / 16;
  w.Put(static_cast<uint32_t>(bytes - 1), 8);
  for (int i = 0; i < bytes; ++i) w.Put(0xF0u | static_cast<uint32_t>(bits - 1), 8);
}
// In such a tree symbol s has the code (n - 1 - s), most significant bit first.
void PutUniformSymbol(TBitWriter& w, int symbols, int bits, int s) {
  w.PutCode(static_cast<uint32_t>(symbols - 1 - s), bits);
}

TEST(Explode, TwoTreesFourKilobytes) {
  TBitWriter w;
  PutUniformTree(w, 64, 6);  // lengths
  PutUniformTree(w, 64, 6);  // distances
  for (char c : std::string("ABCD")) {
    w.Put(1, 1);
    w.Put(static_cast<uint8_t>(c), 8);  // no literal tree: plain bytes
  }
  w.Put(0, 1);
  w.Put(3, 6);                     // distance - 1 = 3: six low bits
  PutUniformSymbol(w, 64, 6, 0);   // high distance bits
  PutUniformSymbol(w, 64, 6, 2);   // length 2 + minimum 2
  w.Put(0, 1);                     // a run: distance 1, length 63 + 10 + 2
  w.Put(0, 6);
  PutUniformSymbol(w, 64, 6, 0);
  PutUniformSymbol(w, 64, 6, 63);
  w.Put(10, 8);
  w.Put(0, 1);                     // a copy reaching before the start: zeros
  w.Put(0, 6);
  PutUniformSymbol(w, 64, 6, 2);   // distance 2 * 64 + 1 back from position 83
  PutUniformSymbol(w, 64, 6, 0);
  const TRun run = Decode(w.Bytes(), 6, 8 + 75 + 2, 1, 2);
  EXPECT_EQ(run.Output, "ABCDABCD" + std::string(75, 'D') + std::string(2, '\0'));
}

TEST(Explode, ProgressCountsEveryByteCopiedFromEarlierOutput) {
  // The same stream as above. Implode's output buffer is handed on before
  // every byte copied from earlier output (not for the zeros from before the
  // start), and when the entry's size is reached.
  TBitWriter w;
  PutUniformTree(w, 64, 6);
  PutUniformTree(w, 64, 6);
  for (char c : std::string("ABCD")) {
    w.Put(1, 1);
    w.Put(static_cast<uint8_t>(c), 8);
  }
  w.Put(0, 1);
  w.Put(3, 6);
  PutUniformSymbol(w, 64, 6, 0);
  PutUniformSymbol(w, 64, 6, 2);
  w.Put(0, 1);
  w.Put(0, 6);
  PutUniformSymbol(w, 64, 6, 0);
  PutUniformSymbol(w, 64, 6, 63);
  w.Put(10, 8);
  w.Put(0, 1);
  w.Put(0, 6);
  PutUniformSymbol(w, 64, 6, 2);
  PutUniformSymbol(w, 64, 6, 0);
  const std::string data = w.Bytes();
  TMemoryStream source(data);
  TMemoryStream destination;
  TAbUnzipHelper helper(&source, &destination, nullptr);
  helper.UnpackedSize = 85;
  helper.Method = 6;
  helper.DictionarySizeCode = 1;
  helper.TreeCountCode = 2;
  std::vector<int> seen;
  helper.ProgressHook = [&seen](uint8_t percent, bool&) { seen.push_back(percent); };
  helper.Unpack();
  std::vector<int> expected;
  for (int at = 4; at <= 82; ++at)  // before each copied byte
    if (const int p = at * 100 / 85; expected.empty() || expected.back() != p) expected.push_back(p);
  expected.push_back(100);  // the last two bytes are zeros from before the start
  EXPECT_EQ(seen, expected);
}

TEST(Explode, ThreeTreesEightKilobytes) {
  std::string text;
  for (int i = 0; i < 200; ++i) text.push_back(static_cast<char>((i * 37) & 0xFF));
  TBitWriter w;
  PutUniformTree(w, 256, 8);  // literals
  PutUniformTree(w, 64, 6);
  PutUniformTree(w, 64, 6);
  for (unsigned char c : text) {
    w.Put(1, 1);
    PutUniformSymbol(w, 256, 8, c);
  }
  w.Put(0, 1);
  w.Put(130 & 0x7F, 7);           // seven low bits with an 8 KiB dictionary
  PutUniformSymbol(w, 64, 6, 1);  // 130 >> 7
  PutUniformSymbol(w, 64, 6, 0);  // length 0 + minimum 3
  w.Put(0, 1);                    // before the start: 200 + 3 - (4 * 128 + 1) < 0
  w.Put(0, 7);
  PutUniformSymbol(w, 64, 6, 4);
  PutUniformSymbol(w, 64, 6, 1);
  const TRun run = Decode(w.Bytes(), 6, 200 + 3 + 4, 2, 3);
  EXPECT_EQ(run.Output, text + text.substr(200 - 131, 3) + std::string(4, '\0'));
}

TEST(Explode, ShortLengthTableLeavesSymbolsUnreachable) {
  // One length byte for the length tree: two symbols of one bit each. The
  // other 62 keep bit length 0 and never decode; bit 1 is symbol 0.
  TBitWriter w;
  w.Put(0, 8);
  w.Put(0x10, 8);
  PutUniformTree(w, 64, 6);
  w.Put(1, 1);
  w.Put('x', 8);
  w.Put(0, 1);
  w.Put(0, 6);
  PutUniformSymbol(w, 64, 6, 0);
  w.Put(0, 1);  // length symbol 1: 1 + 2
  w.Put(0, 1);
  w.Put(0, 6);
  PutUniformSymbol(w, 64, 6, 0);
  w.Put(1, 1);  // length symbol 0: 0 + 2
  EXPECT_EQ(Decode(w.Bytes(), 6, 6, 1, 2).Output, "xxxxxx");
}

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

// Shrink: 9-bit codes unless raised.
std::string Shrunk(const std::vector<std::pair<uint32_t, int>>& codes) {
  TBitWriter w;
  for (const auto& [code, bits] : codes) w.Put(code, bits);
  return w.Bytes();
}

TEST(Unshrink, CodesNotYetDefinedRepeatThePreviousString) {
  // 257 is the code being defined: "a" + "a"; then 258: "aa" + "a".
  EXPECT_EQ(Decode(Shrunk({{'a', 9}, {257, 9}, {258, 9}}), 1, 6).Output, "aaaaaa");
}

TEST(Unshrink, ControlCodes) {
  // 256, 1 makes the codes one bit longer.
  EXPECT_EQ(Decode(Shrunk({{'a', 9}, {256, 9}, {1, 9}, {'b', 10}, {257, 10}}), 1, 4).Output,
            "abab");
  // 256, 2 frees the codes that are no other code's prefix: 257 ("ab") is
  // the prefix of 259 ("abc") and stays; 258, 259 and 260 are free again, so
  // the next new string ("da") takes 258.
  const std::string cleared = Decode(Shrunk({{'a', 9}, {'b', 9}, {257, 9}, {'c', 9}, {'d', 9},
                                          {256, 9}, {2, 9}, {257, 9}, {258, 9}}), 1, 10).Output;
  EXPECT_EQ(cleared, "ababcdabda");
  // Without the clear 258 is still "ba".
  EXPECT_EQ(Decode(Shrunk({{'a', 9}, {'b', 9}, {257, 9}, {'c', 9}, {'d', 9}, {257, 9}, {258, 9}}), 1,
                10).Output,
            "ababcdabba");
  // Any other sub-code does nothing.
  EXPECT_EQ(Decode(Shrunk({{'a', 9}, {256, 9}, {7, 9}, {'b', 9}}), 1, 2).Output, "ab");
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
