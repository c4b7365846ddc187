// The bit input: word loads, refills with zero padding, previews past the
// end, byte copies, progress at every refill, and the put-back of the source.
#include <gtest/gtest.h>

#include <vector>

#include "engine/inflate/BitInput.h"
#include "tests/inflate/InflateTestKit.h"

namespace {

// Returns the message of the internal error that the action raises. The fixed text for no error
// matches no expected message, so a missing error fails the comparison readably.
std::string InternalFailure(const std::function<void()>& action) {
  try {
    action();
  } catch (const EAbInternalInflateError& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

// A source that delivers one byte per read, as a stream with early short reads would.
class TOneByteStream : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  // A request for nothing still gives 0, and a result of 0 for a larger request still means the
  // end of the data.
  int32_t Read(void* buffer, int32_t count) override { return TMemoryStream::Read(buffer, count > 0 ? 1 : 0); }
};

TEST(BitStream, FiveByteSourcePadsAndPutsBack) {
  TMemoryStream source(std::string("\x11\x22\x33\x44\x55", 5));
  std::vector<int32_t> calls;
  {
    TAbDfInBitStream bits(&source, [&](int32_t p) { calls.push_back(p); }, 5);
    EXPECT_EQ(bits.ReadBits(16), 0x2211u);
    EXPECT_EQ(bits.ReadBits(16), 0x4433u);
    EXPECT_EQ(bits.PadCount, 0);
    // The first word used up four bytes, so this refill has only 0x55 left and adds three zero
    // bytes to fill the word. The low three bits of 0x55 are 101, which is 5.
    EXPECT_EQ(bits.ReadBits(3), 0x5u);  // from the fifth byte, after a second refill
    EXPECT_EQ(bits.PadCount, 3);
    bits.Close();
  }
  // The fifth byte counts as consumed although only three of its bits were read, and the padding
  // bytes do not count.
  EXPECT_EQ(source.Position(), 5);
  EXPECT_EQ(calls, (std::vector<int32_t>{100, 100}));  // the refill that only pads reports too
}

TEST(BitStream, ReadBitsCountsAndWordBoundary) {
  const std::string bytes("\x5A\xC3\x96\x0F\xF0\x69\x3C\xA5", 8);
  uint64_t all = 0;
  // Builds the expected bit sequence with byte 0 in the lowest bits, the order in which the stream
  // hands bits out. Each expected value below is this number shifted by the bits already read: 16,
  // then 29, then 45.
  for (int i = 7; i >= 0; --i) all = (all << 8) | static_cast<uint8_t>(bytes[i]);
  TMemoryStream source(bytes);
  TAbDfInBitStream bits(&source, nullptr, 0);
  // The refused counts consume nothing: the first valid read below still starts at bit 0.
  EXPECT_EQ(InternalFailure([&] { bits.ReadBits(0); }),
            "count of bits must be between 1 and 16 inclusive [TAbDfInBitStream.ReadBits]");
  EXPECT_EQ(InternalFailure([&] { bits.ReadBits(17); }),
            "count of bits must be between 1 and 16 inclusive [TAbDfInBitStream.ReadBits]");
  EXPECT_EQ(bits.ReadBits(16), all & 0xFFFF);
  EXPECT_EQ(bits.ReadBits(13), (all >> 16) & 0x1FFF);
  EXPECT_EQ(bits.HeldBits, 3);
  EXPECT_EQ(bits.ReadBits(16), (all >> 29) & 0xFFFF);  // 3 held bits, 13 from the next word
  EXPECT_EQ(bits.HeldBits, 19);
  EXPECT_EQ(bits.ReadBit(), ((all >> 45) & 1) != 0);
}

TEST(BitStream, PreviewPastTheEndReadsZerosAndDiscardPastPaddingFails) {
  TMemoryStream source(std::string("\xA5", 1));
  TAbDfInBitStream bits(&source, nullptr, 0);
  EXPECT_EQ(bits.PreviewBits(20), 0xA5u);
  EXPECT_EQ(bits.PadCount, 3);
  bits.DiscardBits(20);  // the real byte and padding
  EXPECT_EQ(bits.PreviewBits(20), 0u);
  // One real byte and three padding bytes make 32 bits. After 20 are discarded 12 remain, so 13 is
  // one too many, while a preview of 20 is still answered with zeros.
  EXPECT_EQ(InternalFailure([&] { bits.DiscardBits(13); }),
            "no more compressed data in stream [TAbDfInBitStream.DiscardBits]");
}

TEST(BitStream, ReadsPastTheEndFailWithTheirOwnTexts) {
  TMemoryStream empty;
  TAbDfInBitStream a(&empty, nullptr, 0);
  EXPECT_EQ(InternalFailure([&] { a.ReadBit(); }), "no more compressed data in stream [TAbDfInBitStream.ReadBit]");
  EXPECT_EQ(InternalFailure([&] { a.ReadBits(5); }), "no more compressed data in stream [TAbDfInBitStream.ReadBits]");
  EXPECT_EQ(a.PreviewBits(9), 0u);
  // This stream is empty as well, yet the message is about the count, so the range check comes
  // before the check for remaining data.
  EXPECT_EQ(InternalFailure([&] { a.DiscardMoreBits(33); }),
            "count of bits must be between 1 and 32 inclusive [TAbDfInBitStream.DiscardMoreBits]");
  TMemoryStream three(std::string("abc"));
  TAbDfInBitStream b(&three, nullptr, 0);
  char out[8];
  EXPECT_EQ(InternalFailure([&] { b.ReadBuffer(out, 5); }),
            "no more compressed data in stream [TAbDfInBitStream.ReadBuffer]");
}

TEST(BitStream, ReadBufferTakesWholeReservoirBytesFirst) {
  TMemoryStream source(std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10));
  TAbDfInBitStream bits(&source, nullptr, 0);
  bits.ReadBits(13);  // 19 bits held
  // Drops the 3 odd bits of byte 1, which leaves bytes 2 and 3 in the reservoir. The 5-byte read
  // below takes those two first and then bytes 4 to 6 from the buffer.
  bits.SkipToByteBoundary();
  EXPECT_EQ(bits.HeldBits, 16);
  char out[5];
  bits.ReadBuffer(out, 5);
  EXPECT_EQ(std::string(out, 5), std::string("\x02\x03\x04\x05\x06", 5));
  EXPECT_EQ(bits.HeldBits, 0);
  EXPECT_EQ(bits.ReadBits(8), 7u);  // whole bytes again from the buffer position
  bits.Close();
  // The last ReadBits loaded a word that starts at byte 7 but used only that byte, so Close puts
  // bytes 8 and 9 back.
  EXPECT_EQ(source.Position(), 8);
}

TEST(BitStream, ProgressValuesAndRounding) {
  struct Case {
    size_t SourceBytes;
    int32_t Size;
    std::vector<int32_t> Expected;
  };
  // The expected values are the bytes loaded so far as a percentage of Size, one per refill,
  // rounded half to even and not capped at 100. The three values for 40000 bytes fit refills of
  // 16384: 40.96, 81.92 and 100 percent.
  const Case cases[] = {
      {1000, 1000, {100}},        // a whole source in one refill
      {1, 200, {0}},              // 0.5 rounds to even: 0
      {1, 40, {2}},               // 2.5 -> 2
      {3, 200, {2}},              // 1.5 -> 2
      {5, 2, {250}},              // more read than the size says
      {40000, 40000, {41, 82, 100}},
      {100, 0, {}},               // size 0: no progress
  };
  for (const Case& c : cases) {
    TMemoryStream source(std::string(c.SourceBytes, 'x'));
    std::vector<int32_t> calls;
    TAbDfInBitStream bits(&source, [&](int32_t p) { calls.push_back(p); }, c.Size);
    std::vector<char> out(c.SourceBytes);
    bits.ReadBuffer(out.data(), static_cast<int32_t>(c.SourceBytes));
    EXPECT_EQ(calls, c.Expected) << c.SourceBytes << " bytes, size " << c.Size;
  }
  TMemoryStream source(std::string(10, 'x'));
  TAbDfInBitStream silent(&source, nullptr, 10);  // no callback
  silent.ReadBits(8);
  // Without a callback the loaded bytes are not even counted.
  EXPECT_EQ(silent.BytesLoaded, 0);
}

TEST(BitStream, ShortReadsBeforeTheEndStillGiveWholeWords) {
  const std::string input = std::string(5000, 'q') + "some text some text some text";
  const std::string compressed = inflatetest::ZlibDeflate(input, 9);
  // A refill that took a short read for the end would pad with zeros in the middle of the data.
  // The tail after the compressed bytes checks that ConsumedSize stops where the deflate data
  // does, whatever was read ahead.
  TOneByteStream source(compressed + "tail");
  TMemoryStream destination;
  TAbDeflateHelper helper;
  EXPECT_EQ(Inflate(&source, &destination, &helper), inflatetest::ZlibCrc32(input));
  EXPECT_EQ(destination.AsString(), input);
  EXPECT_EQ(helper.ConsumedSize, static_cast<int64_t>(compressed.size()));
}

}  // namespace
