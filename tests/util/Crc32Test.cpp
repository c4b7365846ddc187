/*
 * Checks the CRC-32 routines against known values and against one another, and the percentage
 * function against a table. BytewiseCrc feeds data through the single-byte step and is the
 * yardstick for the block, portable and 16-bit-length routines. They share one convention: the
 * caller supplies the start value of the register and inverts the result when the published CRC is
 * wanted.
 */
#include "engine/util/Crc32.h"
#include "engine/util/Percent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

uint32_t BytewiseCrc(const std::string& data, uint32_t crc = 0xFFFFFFFFu) {
  for (unsigned char b : data) crc = UpdateCrc32Byte(b, crc);
  return crc;
}

// The matching rules written out literally (exponential; small inputs only).

}  // namespace

TEST(Crc32, TableAndKnownValues) {
  EXPECT_EQ(Crc32Table[0], 0u);
  EXPECT_EQ(Crc32Table[1], 0x77073096u);
  EXPECT_EQ(Crc32Table[255], 0x2D02EF8Du);
  uint32_t crc = 0xFFFFFFFFu;
  UpdateCrc32Buffer(crc, "abc", 3);
  EXPECT_EQ(~crc, 0x352441C2u);
  crc = 0xFFFFFFFFu;
  UpdateCrc32Block(crc, "123456789", 9);
  EXPECT_EQ(~crc, 0xCBF43926u);
  EXPECT_EQ(~BytewiseCrc("abc"), 0x352441C2u);
}

TEST(Crc32, BlockAgreesWithTheByteStepOnEveryLengthAndAlignment) {
  std::mt19937 random(7);
  std::string data(70000, '\0');
  for (char& c : data) c = static_cast<char>(random());
  for (size_t offset = 0; offset < 9; ++offset) {
    // Lengths around 128, 256 and 384 test one, two and three 128-byte chunks; 257 leaves a tail
    // of one byte and 383 a tail of 127.
    for (size_t length : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{15}, size_t{16}, size_t{17},
                          size_t{63}, size_t{64}, size_t{65}, size_t{79}, size_t{80}, size_t{127}, size_t{128}, size_t{129}, size_t{255}, size_t{256}, size_t{257}, size_t{383}, size_t{384}, size_t{1000}, size_t{4099},
                          size_t{65535}, size_t{69990}}) {
      const std::string piece = data.substr(offset, length);
      const uint32_t start = 0x12345678u * static_cast<uint32_t>(offset + 1);
      uint32_t crc = start;
      UpdateCrc32Block(crc, data.data() + offset, length);
      // Both sides stay uninverted, as they began from the same arbitrary register value.
      EXPECT_EQ(crc, BytewiseCrc(piece, start)) << offset << " " << length;
      uint32_t portable = start;
      Crc32Detail::UpdateCrc32Portable(portable, data.data() + offset, length);
      EXPECT_EQ(portable, crc) << offset << " " << length;
      if (length <= 65535) {
        uint32_t small = start;
        UpdateCrc32Buffer(small, data.data() + offset, static_cast<uint16_t>(length));
        EXPECT_EQ(small, crc);
      }
    }
  }
}

TEST(Percent, ScalingAndBounds) {
  // 16383999 of 16384000 must stay at 99: rounding to nearest would report completion one unit
  // early.
  struct Case { int32_t done, total; uint8_t expected; };
  const Case cases[] = {
      {5, 0, 0}, {7, 7, 100}, {8, 7, 100}, {1, 3, 33}, {2, 3, 66}, {0, 5, 0}, {-5, 10, 0},
      {20000000, 40000000, 50}, {5, -1, 0}, {0x7FFFFF00, 0x7FFFFFFF, 99}, {16383999, 16384000, 99},
  };
  for (const Case& c : cases) EXPECT_EQ(PercentOf(c.done, c.total), c.expected) << c.done << "/" << c.total;
}
