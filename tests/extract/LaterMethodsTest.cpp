// The methods that later tools write (bzip2, LZMA, xz, Zstandard) through the
// item hooks: archives of the tools themselves in tests/data/later, entries
// packed here with the same libraries and wrapped by the test archive
// builder, damaged data, the memory limits, passwords, progress, and the
// refusal of AES and of methods without a decoder.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <string>
#include <vector>

#include "engine/extract/ExtractItem.h"
#include "engine/extract/LibraryDecoders.h"
#include "engine/util/Exceptions.h"
#include "engine/zip/ZipArchive.h"
#include "tests/extract/ExtractTestArchive.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipBuild.h"

using namespace extracttest;

namespace {

std::string Bzip2(const std::string& data) {
  unsigned size = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
  std::string out(size, '\0');
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                     static_cast<unsigned>(data.size()), 9, 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

std::string Xz(const std::string& data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  size_t written = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.data()),
                                    data.size(), reinterpret_cast<uint8_t*>(out.data()), &written, out.size()),
            LZMA_OK);
  out.resize(written);
  return out;
}

// xz data whose block header declares the dictionary that dictionaryCode
// stands for (LZMA2's property byte: 32 is 256 MiB, 33 is 384 MiB), behind
// an x86 filter, so that liblzma counts a filter as well. The data is packed
// with a 64 KiB dictionary (code 8) and the header changed afterwards: a
// larger dictionary decodes it the same, and the decoder only reserves its
// dictionary, it touches no more of it than the data fills.
std::string XzWithDictionary(const std::string& data, uint8_t dictionaryCode) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  options.dict_size = 1 << 16;
  lzma_filter filters[3] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  size_t written = 0;
  EXPECT_EQ(lzma_stream_buffer_encode(filters, LZMA_CHECK_CRC32, nullptr,
                                      reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                      reinterpret_cast<uint8_t*>(out.data()), &written, out.size()),
            LZMA_OK);
  out.resize(written);
  // The block header follows the 12-byte stream header; its LZMA2 filter is
  // its last (ID 0x21, one property byte), and a CRC-32 ends it.
  constexpr size_t BlockHeaderAt = 12;
  const size_t headerSize = (static_cast<uint8_t>(out[BlockHeaderAt]) + 1u) * 4u;
  const size_t property = out.rfind(std::string("\x21\x01\x08", 3), BlockHeaderAt + headerSize - 4);
  EXPECT_NE(property, std::string::npos);
  if (property == std::string::npos) return out;
  out[property + 2] = static_cast<char>(dictionaryCode);
  const uint32_t crc = lzma_crc32(reinterpret_cast<const uint8_t*>(out.data()) + BlockHeaderAt, headerSize - 4, 0);
  for (int i = 0; i < 4; ++i) out[BlockHeaderAt + headerSize - 4 + i] = static_cast<char>(crc >> (8 * i));
  return out;
}

std::string Zstandard(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const size_t written = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  EXPECT_FALSE(ZSTD_isError(written));
  out.resize(written);
  return out;
}

// LZMA as ZIP stores it: the version of the LZMA library (2 bytes), the size
// of the properties (5) and the properties, then the raw data, with or
// without an end marker. dictionarySize: what the properties claim.
std::string ZipLzma(const std::string& data, bool endMarker, uint32_t dictionarySize = 1 << 16) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  options.dict_size = 1 << 16;
  options.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::string out(data.size() + data.size() / 2 + 1024, '\0');
  size_t written = 0;
  EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                   reinterpret_cast<uint8_t*>(out.data()), &written, out.size()),
            LZMA_OK);
  out.resize(written);
  options.dict_size = dictionarySize;
  uint8_t properties[5];
  EXPECT_EQ(lzma_properties_encode(&filters[0], properties), LZMA_OK);
  return std::string("\x10\x02\x05\x00", 4) + std::string(reinterpret_cast<char*>(properties), 5) + out;
}

// Bit 1 of the general-purpose flag: the LZMA data ends with an end marker.
constexpr int LzmaEndMarkerFlag = 2;

struct TPacked {
  int Method;
  std::string Bytes;
  int Flags = 0;
};

TPacked Pack(int method, const std::string& data, bool endMarker = true) {
  switch (method) {
    case 12: return {method, Bzip2(data)};
    case 14: return {method, ZipLzma(data, endMarker), endMarker ? LzmaEndMarkerFlag : 0};
    case 95: return {method, Xz(data)};
    default: return {method, Zstandard(data)};
  }
}

// An entry of the test archive builder for packed bytes of data; more: further fields.
std::string Entry(const std::string& name, const std::string& data, const TPacked& packed,
                  const std::string& more = "") {
  return R"({"name":")" + name + R"(","hex":")" + bwtest::Hex(data) + R"(","method":)" +
         std::to_string(packed.Method) + R"(,"flags":)" + std::to_string(packed.Flags) + R"(,"packed_hex":")" +
         bwtest::Hex(packed.Bytes) + R"(","version_needed":63)" + more + "}";
}

std::string Archive(const std::vector<std::string>& entries) {
  std::string all;
  for (const auto& e : entries) all += (all.empty() ? "" : ",") + e;
  return R"({"entries":[)" + all + "]}";
}

std::string MixedText(size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i)
    text += "line " + std::to_string(i * 7919 % 1000) + " of a text that packs " + std::string(i % 13, 'x') + "\n";
  text.resize(size);
  return text;
}

// Bytes that no method packs below their size.
std::string RandomBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

struct TMethodCase {
  const char* What;
  int Method;
  bool EndMarker;
};
const TMethodCase Methods[] = {
    {"bzip2", 12, false},
    {"LZMA with an end marker", 14, true},
    {"LZMA without an end marker", 14, false},
    {"xz", 95, false},
    {"Zstandard", 93, false},
    {"Zstandard, the older number", 20, false},
};

}  // namespace

TEST(LaterMethods, EachMethodDecodesWithProgressByThePackedBytesRead) {
  const std::string text = MixedText(5000);
  const std::string random = RandomBytes(300000);
  for (const TMethodCase& m : Methods) {
    SCOPED_TRACE(m.What);
    ScratchDir dir;
    TestArchive t(dir, Archive({Entry("empty", "", Pack(m.Method, "", m.EndMarker)),
                                Entry("text", text, Pack(m.Method, text, m.EndMarker)),
                                Entry("random", random, Pack(m.Method, random, m.EndMarker))}));
    EXPECT_EQ(ExtractOrMessage(t, 0), "");
    EXPECT_EQ(t.Percents, std::vector<int>{100});
    t.Percents.clear();
    EXPECT_EQ(ExtractOrMessage(t, 1), text);
    EXPECT_EQ(t.Percents, std::vector<int>{100});
    // 300 KB of packed bytes, read 64 KiB at a time: five reports, each a
    // new whole percentage of the packed size.
    t.Percents.clear();
    EXPECT_TRUE(ExtractOrMessage(t, 2) == random);
    ASSERT_EQ(t.Percents.size(), 5u);
    EXPECT_EQ(t.Percents.front(), 65536 * 100 / t.Item(2)->GetPackedSize());
    EXPECT_TRUE(std::is_sorted(t.Percents.begin(), t.Percents.end()));
    EXPECT_EQ(t.Percents.back(), 100);
    // The item test decodes through the bit bucket.
    EXPECT_NO_THROW(VerifyItem(t.Archive.get(), t.Item(2)));
  }
}

TEST(LaterMethods, OutputThatFillsTheLastBlockExactly) {
  // The decoders' output block is 64 KiB (Zstandard's is the library's,
  // 128 KiB): the last call fills it to the brim, and the end of the data
  // comes with no input left.
  for (const size_t size : {size_t{65536}, size_t{131072}, size_t{262144}}) {
    const std::string text = MixedText(size);
    for (const TMethodCase& m : Methods) {
      SCOPED_TRACE(std::string(m.What) + ", " + std::to_string(size));
      ScratchDir dir;
      TestArchive t(dir, Archive({Entry("t", text, Pack(m.Method, text, m.EndMarker))}));
      const std::string got = ExtractOrMessage(t, 0);
      EXPECT_TRUE(got == text) << got.substr(0, 100);
    }
  }
}

TEST(LaterMethods, ArchivesOfTheToolsThatWriteThem) {
  const fs::path folder = bwtest::TestDataDir() / "later";
  const std::string expected = bwtest::ReadFile(folder / "later.txt");
  for (const char* name : {"python_bzip2.zip", "python_lzma.zip", "7zz_bzip2.zip", "7zz_lzma.zip", "7zz_xz.zip",
                           "7zz_ppmd.zip", "xz_cli.zip", "zstd_cli.zip"}) {
    SCOPED_TRACE(name);
    TAbZipArchive archive((folder / name).string(), fmOpenRead | fmShareDenyNone);
    archive.Load();
    auto* item = dynamic_cast<TAbZipItem*>(archive.Contents->Items(0));
    TMemoryStream out;
    UnpackItemToStream(&archive, item, &out);
    EXPECT_EQ(out.AsString(), expected);
  }
  // AES is refused by name, and no password is asked for.
  const std::pair<const char*, const char*> refused[] = {
      {"7zz_aes.zip", "Entry is AES-encrypted - not extracted"},
  };
  for (const auto& [name, message] : refused) {
    SCOPED_TRACE(name);
    TAbZipArchive archive((folder / name).string(), fmOpenRead | fmShareDenyNone);
    archive.Load();
    int asks = 0;
    archive.OnNeedPassword = [&](TObject*, std::string& pw) { pw = "secret", ++asks; };
    TMemoryStream out;
    EXPECT_EQ(RaisedMessage<EAbException>(
                  [&] { UnpackItemToStream(&archive, dynamic_cast<TAbZipItem*>(archive.Contents->Items(0)), &out); }),
              message);
    EXPECT_EQ(asks, 0);
  }
}

TEST(LaterMethods, DamagedDataFailsWithTheLibrarysReason) {
  const std::string text = MixedText(20000);
  const auto cut = [](std::string bytes) { return bytes.substr(0, bytes.size() / 2); };
  // Four bytes changed from the given distance before the end.
  const auto flip = [](std::string bytes, size_t fromEnd) {
    for (size_t i = bytes.size() - fromEnd; i < bytes.size() - fromEnd + 4; ++i)
      bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
    return bytes;
  };
  const auto withBytes = [](TPacked p, std::string bytes) {
    p.Bytes = std::move(bytes);
    return p;
  };
  const TPacked bzip2 = Pack(12, text), lzma = Pack(14, text, false), xz = Pack(95, text), zstd = Pack(93, text);
  struct Case {
    const char* what;
    TPacked packed;
    std::string message;
  };
  const Case cases[] = {
      {"bzip2, cut short", withBytes(bzip2, cut(bzip2.Bytes)), "Compressed data is damaged - bzip2 data ends early"},
      // The stream's CRC-32, in the last bytes: a change inside a block may
      // also make the output outgrow the declared size first.
      {"bzip2, changed", withBytes(bzip2, flip(bzip2.Bytes, 5)), "Compressed data is damaged - bzip2 data integrity error"},
      {"bzip2, not bzip2", withBytes(bzip2, "this is not bzip2 data"),
       "Compressed data is damaged - not bzip2 data (bad signature)"},
      {"LZMA, cut short", withBytes(lzma, cut(lzma.Bytes)), "Compressed data is damaged - LZMA data ends early"},
      {"LZMA, header only", withBytes(lzma, lzma.Bytes.substr(0, 7)), "Compressed data is damaged - LZMA header is cut short"},
      {"LZMA, properties of another size", withBytes(lzma, std::string("\x10\x02\x04\x00", 4) + lzma.Bytes.substr(4)),
       "Compressed data is damaged - unsupported LZMA options"},
      {"LZMA, impossible properties", withBytes(lzma, lzma.Bytes.substr(0, 4) + "\xff" + lzma.Bytes.substr(5)),
       "Compressed data is damaged - unsupported LZMA options"},
      {"xz, cut short", withBytes(xz, cut(xz.Bytes)), "Compressed data is damaged - xz data ends early"},
      {"xz, changed", withBytes(xz, flip(xz.Bytes, xz.Bytes.size() / 2)), "Compressed data is damaged - xz data is corrupt"},
      {"xz, not xz", withBytes(xz, "this is not xz data at all"), "Compressed data is damaged - not xz data (bad signature)"},
      {"Zstandard, cut short", withBytes(zstd, cut(zstd.Bytes)), "Compressed data is damaged - Zstandard data ends early"},
      {"Zstandard, changed", withBytes(zstd, flip(zstd.Bytes, zstd.Bytes.size() / 2)), "Compressed data is damaged - Data corruption detected"},
      {"Zstandard, not Zstandard", withBytes(zstd, "this is not Zstandard data"),
       "Compressed data is damaged - Unknown frame descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TestArchive t(dir, Archive({Entry("d.txt", text, c.packed), Entry("ok.txt", text, Pack(12, text))}));
    // A damaged entry replaces no file and leaves nothing beside it; the
    // next entry is written.
    fs::create_directories(dir / "out");
    bwtest::WriteFile(dir / "out/d.txt", "before");
    EXPECT_EQ(RaisedMessage<EAbException>([&] { UnpackItemToFile(t.Archive.get(), t.Item(0), dir / "out/d.txt"); }),
              c.message);
    UnpackItemToFile(t.Archive.get(), t.Item(1), dir / "out/ok.txt");
    EXPECT_EQ(bwtest::ReadFile(dir / "out/d.txt"), "before");
    EXPECT_EQ(bwtest::ReadFile(dir / "out/ok.txt"), text);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 2);
  }
}

TEST(LaterMethods, DeclaredSizesAndMemoryLimits) {
  const std::string text = MixedText(3000);
  // A Zstandard frame whose window is 256 MiB (window descriptor 0x90),
  // holding one raw block of one byte.
  const std::string wideWindow("\x28\xb5\x2f\xfd\x00\x90\x09\x00\x00x", 10);
  const std::string memory = "raised: Compressed data needs more memory than the extractor allows - not extracted";
  const std::string sizeDiffers = "raised: Entry size differs from its declared size";
  struct Case {
    const char* what;
    std::string entry;
    std::string result;
  };
  const Case cases[] = {
      {"more data than declared", Entry("t", text, Pack(93, text), R"(,"size":2000)"), sizeDiffers},
      // Without an end marker the data ends at the declared size, and must end there.
      {"LZMA without an end marker, more data than declared",
       Entry("t", text.substr(0, 2000), Pack(14, text, false), R"(,"size":2000)"),
       "raised: Compressed data is damaged - LZMA data is corrupt"},
      {"LZMA, an end marker before the declared size", Entry("t", text, Pack(14, text, true), R"(,"size":4000)"),
       "raised: Compressed data is damaged - LZMA data is corrupt"},
      {"LZMA, a dictionary larger than the entry is cut to its size",
       Entry("t", text, {14, ZipLzma(text, true, 0xFFFFFFFFu), LzmaEndMarkerFlag}), text},
      {"LZMA, a dictionary of 1 GiB for 1 GiB",
       Entry("t", text, {14, ZipLzma(text, true, 1u << 30), LzmaEndMarkerFlag}, R"(,"size":1073741824)"), memory},
      {"Zstandard, a window above 128 MiB", Entry("t", "x", {93, wideWindow}), memory},
      // xz takes the largest dictionary LZMA takes, and no larger one.
      {"xz, a dictionary of 256 MiB", Entry("t", text, {95, XzWithDictionary(text, 32)}), text},
      {"xz, a dictionary of 384 MiB", Entry("t", text, {95, XzWithDictionary(text, 33)}), memory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TestArchive t(dir, Archive({c.entry}));
    EXPECT_EQ(ExtractOrMessage(t, 0), c.result);
  }
}

TEST(LaterMethods, XzLimitLeavesRoomForEveryFilterChain) {
  // The longest chains an xz block can declare: three filters before LZMA2.
  // With a 256 MiB dictionary liblzma must count them within the limit;
  // the next dictionary xz can declare must not fit.
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  options.dict_size = uint32_t{256} << 20;
  lzma_options_delta delta{};
  delta.type = LZMA_DELTA_TYPE_BYTE;
  delta.dist = LZMA_DELTA_DIST_MAX;
  const lzma_vli filterIds[] = {LZMA_FILTER_DELTA, LZMA_FILTER_X86, LZMA_FILTER_POWERPC, LZMA_FILTER_IA64,
                                LZMA_FILTER_ARM,   LZMA_FILTER_ARMTHUMB, LZMA_FILTER_SPARC};
  for (const lzma_vli id : filterIds) {
    SCOPED_TRACE(id);
    void* filterOptions = id == LZMA_FILTER_DELTA ? &delta : nullptr;
    const lzma_filter chain[5] = {{id, filterOptions},
                                  {id, filterOptions},
                                  {id, filterOptions},
                                  {LZMA_FILTER_LZMA2, &options},
                                  {LZMA_VLI_UNKNOWN, nullptr}};
    const uint64_t counted = lzma_raw_decoder_memusage(chain);
    ASSERT_NE(counted, UINT64_MAX);
    EXPECT_LE(counted, XzMemoryLimit);
  }
  options.dict_size = uint32_t{384} << 20;
  const lzma_filter larger[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  EXPECT_GT(lzma_raw_decoder_memusage(larger), XzMemoryLimit);
}

TEST(LaterMethods, VersionsNeededUpTo63AndRefusalsBeforeTheVersionCheck) {
  const std::string text = "versions";
  const TPacked bzip2 = Pack(12, text);
  const std::string newer = "raised: Cannot extract file - newer version required";
  struct Case {
    const char* what;
    std::string entry;
    std::string result;
  };
  const Case cases[] = {
      {"bzip2, version 6.3", Entry("t", text, bzip2), text},
      {"bzip2, version 2.0", Entry("t", text, bzip2, R"(,"version_needed":20)"), text},
      {"bzip2, version 6.4", Entry("t", text, bzip2, R"(,"version_needed":64)"), newer},
      {"xz, version 6.3 from host 3", Entry("t", text, Pack(95, text), R"(,"version_needed":831)"), text},
      {"deflated, version 2.2", R"({"name":"t","text":"d","method":8,"version_needed":22})", newer},
      {"stored, version 6.3", R"({"name":"t","text":"d","version_needed":63})", newer},
      {"PPMd, version 6.3", R"({"name":"t","text":"d","method":98,"packed_hex":"0100639c639c","version_needed":63})",
       "d"},
      {"WavPack, version 9.9", R"({"name":"t","text":"d","method":97,"packed_hex":"00","version_needed":99})",
       "raised: Compression method 97 (WavPack) is not supported"},
      {"JPEG", R"({"name":"t","text":"d","method":96,"packed_hex":"00","version_needed":63})",
       "raised: Compression method 96 (JPEG) is not supported"},
      {"AES, version 5.1", R"({"name":"t","text":"d","method":99,"packed_hex":"00","version_needed":51})",
       "raised: Entry is AES-encrypted - not extracted"},
      {"a number without a name", R"({"name":"t","text":"d","method":200,"packed_hex":"00","version_needed":80})",
       "raised: Compression method 200 is not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TestArchive t(dir, Archive({c.entry}));
    EXPECT_EQ(ExtractOrMessage(t, 0), c.result);
  }
}

TEST(LaterMethods, EncryptedEntriesTakeTheStoredCopysPasswordWalk) {
  const std::string text = MixedText(4000);
  ScratchDir dir;
  TestArchive t(dir, Archive({Entry("x.txt", text, Pack(95, text), R"(,"password":"good")"),
                              Entry("z.txt", text, Pack(93, text), R"(,"password":"good","descriptor":true)")}));
  EXPECT_EQ(ExtractOrMessage(t, 0), "raised: Cannot extract file - invalid password");  // none, and no handler
  t.Archive->Password = "good";
  EXPECT_EQ(ExtractOrMessage(t, 0), text);
  EXPECT_EQ(ExtractOrMessage(t, 1), text);  // checked against the time, with a data descriptor

  // The first password and three new ones are checked; the third new one is right.
  std::vector<std::string> answers = {"bad2", "bad3", "good"};
  int asks = 0;
  t.Archive->Password = "bad1";
  t.Archive->OnNeedPassword = [&](TObject*, std::string& pw) { pw = answers[static_cast<size_t>(asks++)]; };
  EXPECT_EQ(ExtractOrMessage(t, 0), text);
  EXPECT_EQ(asks, 3);

  // An empty answer aborts, and the item still ends with 100.
  t.Archive->Password = "bad";
  t.Percents.clear();
  t.Archive->OnNeedPassword = [](TObject*, std::string& pw) { pw.clear(); };
  EXPECT_THROW(t.Extract(0), EAbUserAbort);
  EXPECT_EQ(t.Percents, std::vector<int>{100});
}

TEST(LaterMethods, AbortFromTheProgressHandler) {
  const std::string random = RandomBytes(300000);
  ScratchDir dir;
  TestArchive t(dir, Archive({Entry("r.bin", random, Pack(12, random))}));
  t.AbortAt = 30;
  EXPECT_THROW(t.Extract(0), EAbUserAbort);
  ASSERT_GE(t.Percents.size(), 2u);
  EXPECT_GE(t.Percents[t.Percents.size() - 2], 30);
  EXPECT_EQ(t.Percents.back(), 100);
}
