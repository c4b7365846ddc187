// Inflate end to end on hand-made streams: empty and stored blocks, the
// length and distance codes that differ between deflate and Deflate64, every
// error text, the output limit, count-only mode, encryption, progress, abort
// and the log.
#include <gtest/gtest.h>

#include <random>

#include "tests/inflate/InflateTestKit.h"
#include "tests/support/TestPaths.h"

using namespace inflatetest;

namespace {

// Writes the three header bits of a block with fixed codes, the final flag and then type 1 in two
// bits, and returns the writer by value so that a test can chain the symbols. The caller must add
// end-of-block (symbol 256) itself.
BitWriter FixedBlock(bool final = true) {
  BitWriter w;
  w.Bits(final ? 1 : 0, 1).Bits(1, 2);
  return w;
}

// Takes ints so that a list can mix values above 0x7F and characters without casts. Zero bytes are
// kept, which a plain C string literal would end at.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Literal/length lengths: 0..255 with 9 bits and end-of-block with 1 bit, a
// complete code; codes are canonical.
std::vector<int> NineBitLiterals() {
  // 256 codes of 9 bits fill half of the code space and the single 1-bit code the other half.
  // End-of-block is therefore 0 and the literals start at 0x100, so 'a' is 0x100 + 97 = 0x161.
  std::vector<int> lit(257, 9);
  lit[256] = 1;
  return lit;
}

TEST(Inflate, EmptyAndStoredBlocks) {
  // 0x03 holds the final flag and type 1. The 7 zero bits of end-of-block take its upper five bits
  // and two of the next byte: 10 bits in all, hence 2 bytes consumed.
  Decoded d = Decode(Bytes({0x03, 0x00}));
  EXPECT_EQ(d.Output, "");
  EXPECT_EQ(d.Result, 0u);
  EXPECT_EQ(d.ConsumedSize, 2);
  // Adler-32 starts at 1 and CRC-32 of nothing is 0, so even empty output shows which checksum the
  // flag selected.
  EXPECT_EQ(Decode(Bytes({0x03, 0x00}), dhAdler32).Result, 1u);

  // An empty stored block is still 5 bytes: the header padded to a byte, LEN 0 and its complement
  // 0xFFFF.
  d = Decode(Bytes({0x01, 0x00, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(d.Output, "");
  EXPECT_EQ(d.ConsumedSize, 5);
  d = Decode(Bytes({0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}), dhAdler32);
  EXPECT_EQ(d.Output, "abc");
  // Low half: 1 + 97 + 98 + 99 = 295 = 0x127. High half, the sum of the running totals: 98 + 196 +
  // 295 = 589 = 0x24D.
  EXPECT_EQ(d.Result, 0x024D0127u);
  // Null settings: defaults, nothing written back.
  TMemoryStream source(Bytes({0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}));
  TMemoryStream destination;
  // The CRC-32 of "abc", so without a helper the result is the CRC and not Adler-32.
  EXPECT_EQ(Inflate(&source, &destination, nullptr), 0x352441C2u);
}

TEST(Inflate, LengthSymbol285InBothModes) {
  // Distance symbol 0 means distance 1, so the match repeats the one 'a'. In plain deflate symbol
  // 285 is length 258 without extra bits: 1 + 258 = 259.
  const std::string plain = FixedBlock().FixedLiteral('a').FixedLiteral(285).FixedDistance(0).FixedLiteral(256).Take();
  EXPECT_EQ(Decode(plain).Output, std::string(259, 'a'));
  const std::string enhanced =
      FixedBlock().FixedLiteral('a').FixedLiteral(285).Bits(0xFFFF, 16).FixedDistance(0).FixedLiteral(256).Take();
  // Here 285 is base 3 with 16 extra bits, so 0xFFFF gives 3 + 65535 = 65538, and 65539 bytes with
  // the literal.
  const Decoded d = Decode(enhanced, dhEnhancedDeflate);
  EXPECT_EQ(d.Output, std::string(65539, 'a'));
  EXPECT_EQ(d.Result, ZlibCrc32(d.Output));
}

// Back-to-back 65,538-byte matches: each one that crosses the write point
// must leave the window below it again, or the next runs past its headroom.
TEST(Inflate, LongestEnhancedMatchesInARow) {
  BitWriter w = FixedBlock().FixedLiteral('a');
  for (int i = 0; i < 6; ++i) w.FixedLiteral(285).Bits(0xFFFF, 16).FixedDistance(0);
  const Decoded d = Decode(w.FixedLiteral(256).Take(), dhEnhancedDeflate);
  EXPECT_EQ(d.Output, std::string(1 + 6 * 65538, 'a'));
  EXPECT_EQ(d.Result, ZlibCrc32(d.Output));
}

// Distances above 32768 exist only in Deflate64, so the prefix has to be longer than that before a
// match can use one.
TEST(Inflate, DistanceSymbol30InEnhancedMode) {
  std::string prefix(40000, '\0');
  // i * 13 alone repeats every 256 bytes. The shifted term moves the pattern on by one every 512
  // bytes, so that a copy from a wrong distance is likely to show.
  for (size_t i = 0; i < prefix.size(); ++i) prefix[i] = static_cast<char>(i * 13 + (i >> 9));
  BitWriter w;
  w.Bits(0, 1).Bits(0, 2).AlignToByte();  // a stored block of the prefix
  // LEN and its one's complement. The cast keeps the low 16 bits of the negative int ~40000, which
  // is 25535.
  w.Bits(40000, 16).Bits(static_cast<uint16_t>(~40000), 16);
  for (char c : prefix) w.Byte(static_cast<uint8_t>(c));
  // Length symbol 257 is 3 bytes. Distance symbol 30 has base 32769 and 14 extra bits, so the
  // value 5 gives 32774, the offset used in the expected output.
  w.Bits(1, 1).Bits(1, 2).FixedLiteral(257).FixedDistance(30).Bits(5, 14).FixedLiteral(256);
  const std::string stream = w.Take();
  const Decoded d = Decode(stream, dhEnhancedDeflate);
  EXPECT_EQ(d.Output, prefix + prefix.substr(40000 - 32774, 3));
  // The same stream in plain mode, where the symbol is refused although the fixed distance tree
  // has a code for it.
  EXPECT_EQ(InflateFailure(stream, 0), InflateErrorText("decoded an invalid distance symbol: greater than 29 [DecodeData]"));
}

TEST(Inflate, ThirtyOneDistanceCodesOnlyInEnhancedMode) {
  BitWriter w;
  const std::vector<int> lit = NineBitLiterals();
  // 31 codes of 5 bits leave one of 32 places free. The decoder accepts that incomplete code, so
  // the count alone decides between the two modes.
  DynamicHeader(w, true, lit, std::vector<int>(31, 5));
  const std::vector<uint32_t> codes = CanonicalCodes(lit);
  w.Code(codes['a'], 9).Code(codes[256], 1);
  const std::string stream = w.Take();
  EXPECT_EQ(Decode(stream, dhEnhancedDeflate).Output, "a");
  EXPECT_EQ(InflateFailure(stream),
            InflateErrorText("count of distance codes in dynamic block is greater than 30 [InflateDynamicBlock]"));
}

// One damaged stream and the message it must raise. Internal is only the inner text; the test
// passes it through InflateErrorText to get what the caller sees.
struct ErrorCase {
  const char* What;
  std::string Stream;
  uint32_t Flags;
  const char* Internal;
};

std::vector<ErrorCase> ErrorCases() {
  std::vector<ErrorCase> cases;
  // 0x07 is three set bits: the final flag and block type 3, which deflate reserves.
  cases.push_back({"block type 3", Bytes({0x07}), 0, "starting new block, but invalid block type [Inflate]"});
  // NLEN repeats LEN instead of being its complement 0xFFFA. All five data bytes are present, so
  // running out of input cannot be the cause.
  cases.push_back({"stored NLEN", Bytes({0x01, 0x05, 0x00, 0x05, 0x00, 1, 2, 3, 4, 5}), 0,
                   "invalid stored block (length and NOT length do not match) [InflateStoredBlock]"});
  // Deflate64 changes the meaning of 285 but adds no length symbols, so 286 and 287 fail in both
  // modes.
  for (uint32_t flags : {0u, dhEnhancedDeflate}) {
    cases.push_back({"symbol 286", FixedBlock().FixedLiteral('a').FixedLiteral(286).Take(), flags,
                     "decoded an invalid length symbol: greater than 285 [DecodeData]"});
    cases.push_back({"symbol 287", FixedBlock().FixedLiteral(287).Take(), flags,
                     "decoded an invalid length symbol: greater than 285 [DecodeData]"});
  }
  // The 5-bit count field is stored less 257, so 30 asks for 287 codes, one above the limit.
  cases.push_back({"HLIT 287", BitWriter().Bits(1, 1).Bits(2, 2).Bits(30, 5).Bits(0, 5).Bits(0, 4).Take(), 0,
                   "count of literal codes in dynamic block is greater than 286 [InflateDynamicBlock]"});
  cases.push_back({"empty source", "", 0, "no more compressed data in stream [TAbDfInBitStream.ReadBit]"});
  // LEN is 0x64 = 100 with a matching complement, but only three data bytes follow.
  cases.push_back({"truncated stored", Bytes({0x01, 0x64, 0x00, 0x9B, 0xFF, 1, 2, 3}), 0,
                   "no more compressed data in stream [TAbDfInBitStream.ReadBuffer]"});
  {
    // Cut at a word boundary: no padding, and the 9-bit code that runs past the end cannot be taken.
    BitWriter w = FixedBlock();
    // Four bytes are 32 bits: 3 for the header and 27 for three codes of 9 bits. That leaves 2
    // bits of the fourth code.
    for (int i = 0; i < 40; ++i) w.FixedLiteral(255);
    cases.push_back({"truncated fixed", w.Take().substr(0, 4), 0,
                     "no more compressed data in stream [TAbDfInBitStream.DiscardBits]"});
  }
  // A code-length code without codes.
  cases.push_back({"empty code-length code",
                   BitWriter().Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(0, 5).Bits(0, 4).Bits(0, 12).Bits(0, 32).Take(),
                   0, "decoded a code length out of range {ReadLitDistCodeLengths}"});
  {
    BitWriter w;
    w.Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(0, 5).Bits(15, 4);
    // All 19 code-length symbols get 5 bits, so symbol 16 has a code of its own. It repeats the
    // previous length, and as the first symbol read it has none to repeat.
    for (int i = 0; i < 19; ++i) w.Bits(5, 3);
    w.Code(CanonicalCodes(std::vector<int>(19, 5))[16], 5).Bits(0, 2).Bits(0, 32);
    cases.push_back({"repeat first", w.Take(), 0, "repeat code with no previous code length {ReadLitDistCodeLengths}"});
  }
  // Distance symbol 1 means distance 2, but only one byte has been produced.
  cases.push_back({"too far back", FixedBlock().FixedLiteral('a').FixedLiteral(257).FixedDistance(1).Take(), 0,
                   "match distance reaches before the first byte produced [AppendMatch]"});
  {
    // Incomplete literal code: 'a' has code 0, end-of-block 10; 11 reaches nothing.
    std::vector<int> lit(257, 0);
    lit['a'] = 1;
    lit[256] = 2;
    BitWriter w;
    DynamicHeader(w, true, lit, {1});
    // The 0 decodes as 'a', then 11 matches no code. The 32 zero bits behind it keep the end of
    // the input from being reported first.
    w.Code(0, 1).Code(3, 2).Bits(0, 32);
    cases.push_back({"unreached literal code", w.Take(), 0, "decoded an invalid literal/length code [DecodeData]"});
  }
  {
    // Only 256 codes of 8 bits fit, so the 286 lengths must be refused when the table is built,
    // before any symbol is decoded.
    std::vector<int> lit(286, 8);
    BitWriter w;
    DynamicHeader(w, true, lit, {1});
    w.Bits(0, 32);
    cases.push_back({"over-subscribed", w.Take(), 0, "over-subscribed set of code lengths [LoadCodeLengths]"});
  }
  {
    // Matches but no distance codes.
    std::vector<int> lit = NineBitLiterals();
    // End-of-block gives up half of its share to symbol 257: 1/2 for the literals plus 1/4 and 1/4
    // keeps the code complete, so only the distance side is at fault.
    lit[256] = 2;
    lit.push_back(2);  // symbol 257
    BitWriter w;
    // A dynamic header cannot state zero distance codes, so "none" is written as one code of
    // length 0.
    DynamicHeader(w, true, lit, {0});
    const auto codes = CanonicalCodes(lit);
    w.Code(codes['a'], 9).Code(codes[257], 2).Bits(0, 32);
    cases.push_back({"no distance codes", w.Take(), 0, "decoded an invalid distance code [DecodeData]"});
  }
  return cases;
}

TEST(Inflate, DamagedDataRaisesItsText) {
  for (const ErrorCase& c : ErrorCases()) {
    EXPECT_EQ(InflateFailure(c.Stream, c.Flags), InflateErrorText(c.Internal)) << c.What;
  }
}

TEST(Inflate, FailureKeepsWhatWasDecoded) {
  BitWriter w;
  w.Bits(0, 1).Bits(1, 2);
  for (char c : std::string("hello")) w.FixedLiteral(c);
  // Ends the good block, then starts a final one of type 3. The failure comes after five bytes
  // were decoded, and these must still reach the destination.
  w.FixedLiteral(256).Bits(1, 1).Bits(3, 2);
  TMemoryStream source(w.Take());
  TMemoryStream destination;
  EXPECT_THROW(Inflate(&source, &destination, nullptr), EAbInflateError);
  EXPECT_EQ(destination.AsString(), "hello");
}

// A destination that can refuse its writes, and a source that can refuse the
// seek that puts it back after the last consumed byte.
class TRefusingDestination : public TMemoryStream {
public:
  bool Refuse = false;
  int32_t Write(const void* buffer, int32_t count) override {
    // A refused write reports 0 bytes instead of throwing. The test expects this to surface as
    // "Stream write error".
    return Refuse ? 0 : TMemoryStream::Write(buffer, count);
  }
};

class TRefusingSource : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  bool Refuse = false;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // Only seeks from the beginning are refused; the other origins still go through to the base
    // class.
    if (Refuse && origin == TSeekOrigin::soBeginning) throw EBaseException("put-back refused");
    return TMemoryStream::Seek(offset, origin);
  }
};

// On every path the window writes out what is pending and then the bit input
// puts the source back. A failure of either does not keep the other from
// running, and the caller sees the first of them in place of any failure of
// the decoding itself. Results are written back only on success.
TEST(Inflate, CleanupRunsOnEveryPathAndItsFailureComesFirst) {
  // "hello" in a fixed block, final or followed by a block of type 3: both
  // end in the seventh byte.
  BitWriter good = FixedBlock(true);
  BitWriter damaged = FixedBlock(false);
  for (char c : std::string("hello")) {
    good.FixedLiteral(c);
    damaged.FixedLiteral(c);
  }
  good.FixedLiteral(256);
  damaged.FixedLiteral(256).Bits(1, 1).Bits(3, 2);
  const std::string dataError = InflateErrorText("starting new block, but invalid block type [Inflate]");
  struct Case {
    bool Damaged;
    bool RefuseWrites;
    bool RefusePutBack;
    std::string Failure;
  };
  // In the last row everything fails at once. The write error wins because the window is flushed
  // before the source is put back.
  const Case cases[] = {
      {false, false, false, ""},
      {false, true, false, "Stream write error"},
      {false, false, true, "put-back refused"},
      {true, false, false, dataError},
      {true, true, false, "Stream write error"},
      {true, false, true, "put-back refused"},
      {true, true, true, "Stream write error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Damaged ? "damaged" : "good") + (c.RefuseWrites ? ", writes refused" : "") +
                 (c.RefusePutBack ? ", put-back refused" : ""));
    const std::string stream = (c.Damaged ? damaged : good).Take();
    // Five literals of 8 bits, 3 header bits and 7 for end-of-block make 50 bits. The damaged
    // stream adds 3 more, and 50 and 53 bits both round up to 7 bytes.
    ASSERT_EQ(stream.size(), 7u);
    // The trailer gives the bit input something to read beyond the stream, so position 7 is
    // reached only if the source is really put back.
    TRefusingSource source(stream + "TRAILER");
    TRefusingDestination destination;
    source.Refuse = c.RefusePutBack;
    destination.Refuse = c.RefuseWrites;
    TAbDeflateHelper helper;
    // Neither size can come out as -1, so finding it afterwards proves that a failed run left the
    // field alone.
    helper.ConsumedSize = -1;
    helper.ProducedSize = -1;
    std::string failure;
    try {
      EXPECT_EQ(Inflate(&source, &destination, &helper), ZlibCrc32("hello"));
    } catch (const EBaseException& e) {
      failure = e.Message();
    }
    EXPECT_EQ(failure, c.Failure);
    EXPECT_EQ(destination.AsString(), c.RefuseWrites ? "" : "hello");
    if (!c.RefusePutBack) {
      EXPECT_EQ(source.Position(), 7);
    }
    EXPECT_EQ(helper.ConsumedSize, c.Failure.empty() ? 7 : -1);
    EXPECT_EQ(helper.ProducedSize, c.Failure.empty() ? 5 : -1);
  }
}

TEST(Inflate, OutputLimitStopsCompressedDataQuietly) {
  // 200 fixed literals: the 100th reaches the limit before its code is taken,
  // so the 3 header bits and 99 codes of 8 bits are consumed: 100 bytes.
  BitWriter w = FixedBlock();
  for (int i = 0; i < 200; ++i) w.FixedLiteral('a');
  Decoded d = Decode(w.FixedLiteral(256).Take(), 0, 100);
  // Stopping at the limit raises nothing. It is told from a full decode by the result, 0 instead
  // of a checksum.
  EXPECT_EQ(d.Result, 0u);
  EXPECT_EQ(d.Output, std::string(100, 'a'));
  EXPECT_EQ(d.ProducedSize, 100);
  EXPECT_EQ(d.ConsumedSize, 100);

  // The limit does not cut a match short: the first one starts at 1 byte and is copied whole, 1 +
  // 258 = 259, and decoding stops after it.
  BitWriter m = FixedBlock().FixedLiteral('a');
  for (int i = 0; i < 4; ++i) m.FixedLiteral(285).FixedDistance(0);
  d = Decode(m.FixedLiteral(256).Take(), 0, 100);
  EXPECT_EQ(d.Result, 0u);
  EXPECT_EQ(d.Output, std::string(259, 'a'));
  EXPECT_EQ(d.ProducedSize, 259);

  std::string text;
  std::mt19937 rng(3);
  while (text.size() < 1000) text += std::string("alpha beta gamma delta ").substr(rng() % 6, 3 + rng() % 12);
  text.resize(1000);
  const std::string dynamic = ZlibDeflate(text, 9);
  // Bits 1 and 2 of the first byte are the block type. This makes sure that zlib chose dynamic
  // codes (2), or the checks below would test another path.
  ASSERT_EQ((static_cast<uint8_t>(dynamic[0]) >> 1) & 3, 2);
  d = Decode(dynamic, 0, 100);
  EXPECT_EQ(d.Result, 0u);
  EXPECT_GE(d.Output.size(), 100u);
  // The worst case is a match of 258 that starts at 99 bytes, one below the limit: 99 + 258 = 357.
  EXPECT_LE(d.Output.size(), 357u);
  EXPECT_EQ(d.Output, text.substr(0, d.Output.size()));
  EXPECT_EQ(d.ProducedSize, static_cast<int64_t>(d.Output.size()));

  // Stored data is not tested against the limit.
  std::string stored(70000, '\0');
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<char>(rng());
  // Level 0 makes zlib store the data. LEN has 16 bits, so 70000 bytes take more than one block,
  // and each must come through whole.
  d = Decode(ZlibDeflate(stored, 0), 0, 100);
  EXPECT_EQ(d.Output, stored);
  EXPECT_EQ(d.Result, ZlibCrc32(stored));
}

TEST(Inflate, CountOnly) {
  std::string text;
  // Each 1000 steps give every number from 0 to 999 once, 2890 digits and 1000 commas, so the text
  // is 77800 bytes long.
  for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 1000) + ",";
  const std::string compressed = ZlibDeflate(text, 6);
  const Decoded d = Decode(compressed, dhCountOnly, 0, "trailer");
  EXPECT_EQ(d.Output, "");
  // Nothing is written, yet size and checksum must cover the whole text, so the data still has to
  // be decoded in full.
  EXPECT_EQ(d.ProducedSize, static_cast<int64_t>(text.size()));
  EXPECT_EQ(d.Result, ZlibCrc32(text));
  EXPECT_EQ(d.ConsumedSize, static_cast<int64_t>(compressed.size()));
}

TEST(Inflate, EncryptedInput) {
  const std::string text = "encrypted entries are decrypted as they are read; " + std::string(3000, 'e');
  const std::string compressed = ZlibDeflate(text, 9);
  const uint32_t check = ZlibCrc32(text);
  const std::string entry = ZipEncrypt(compressed, "secret", check);

  TMemoryStream source(entry + "next entry");
  TMemoryStream destination;
  TAbDeflateHelper helper;
  helper.DecryptPassword = "secret";
  helper.PasswordCheck = check;
  EXPECT_EQ(Inflate(&source, &destination, &helper), check);
  EXPECT_EQ(destination.AsString(), text);
  // The 12 bytes are the encryption header in front of the compressed data, which counts as
  // consumed.
  EXPECT_EQ(helper.ConsumedSize, static_cast<int64_t>(compressed.size() + 12));
  EXPECT_EQ(source.Position(), static_cast<int64_t>(entry.size()));

  TMemoryStream source2(entry);
  TMemoryStream destination2;
  // The helper is used again with its PasswordCheck unchanged, so the password is the only
  // difference.
  helper.DecryptPassword = "wrong";
  try {
    Inflate(&source2, &destination2, &helper);
    ADD_FAILURE() << "no password error";
  } catch (const EAbInflatePasswordError& e) {
    EXPECT_EQ(e.Message(), "Inflate: stream is encrypted but passphrase is wrong");
  }
  // A wrong password must leave no trace: the source is back at its start, header included, and
  // nothing was written.
  EXPECT_EQ(source2.Position(), 0);
  EXPECT_EQ(destination2.Size(), 0);
}

TEST(Inflate, ProgressAtEveryRefillAndAbort) {
  std::string data(40000, '\0');
  std::mt19937 rng(8);
  for (char& c : data) c = static_cast<char>(rng());
  const std::string compressed = ZlibDeflate(data, 0);  // stored: all 40,000-odd bytes are read
  const double size = static_cast<double>(compressed.size());
  {
    TMemoryStream source(compressed);
    TMemoryStream destination;
    TAbDeflateHelper helper;
    std::vector<int32_t> calls;
    helper.ProgressCallback = [&](int32_t p) { calls.push_back(p); };
    // With -1 the percentages are taken of the source's own size, as the expected values below
    // show.
    helper.InputSize = -1;
    Inflate(&source, &destination, &helper);
    // Each refill reads up to 16384 bytes, so the calls come at 16384, 32768 and the end of the
    // stream: 41, 82 and 100 percent after rounding.
    const std::vector<int32_t> expected{static_cast<int32_t>(std::nearbyint(16384 * 100 / size)),
                                        static_cast<int32_t>(std::nearbyint(32768 * 100 / size)), 100};
    EXPECT_EQ(calls, expected);
  }
  {
    TMemoryStream source(compressed);
    TMemoryStream destination;
    TAbDeflateHelper helper;
    int calls = 0;
    helper.ProgressCallback = [&](int32_t) {
      if (++calls == 3) throw EAbAbortProgress();
    };
    helper.InputSize = 1000000;
    // The abort exception does not reach the caller; Inflate returns 0 as it does at the output
    // limit.
    EXPECT_EQ(Inflate(&source, &destination, &helper), 0u);
    EXPECT_EQ(destination.AsString(), data.substr(0, 16384));  // the first piece of the stored block
    // Unlike after an error, the sizes are written back after an abort, and they match what was
    // really written.
    EXPECT_EQ(helper.ProducedSize, destination.Size());
  }
}

TEST(Inflate, LogFile) {
  // Declared first and so destroyed last, after the helper and the streams that are used with it.
  bwtest::ScratchDir dir;
  TAbDeflateHelper helper;
  helper.LogFileName = dir / "inflate.log";
  TMemoryStream source(Bytes({0x07}));
  TMemoryStream destination;
  EXPECT_THROW(Inflate(&source, &destination, &helper), EAbInflateError);
  // Read right after the exception, so the log must be complete on disk by then. It holds the
  // inner text of the error, not the form InflateErrorText gives it.
  EXPECT_EQ(bwtest::ReadFile(helper.LogFileName),
            "INFLATING STREAM...\r\nNeed to recompile the app with UseLogging turned on\r\n"
            "Internal exception raised: starting new block, but invalid block type [Inflate]\r\n");
}

}  // namespace
