// CRC-32 of the ZIP format: the table, the one-byte step and the fast block
// loop that every caller shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Crc32Detail {
constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
    table[n] = c;
  }
  return table;
}
}  // namespace Crc32Detail

// The reflected CRC-32 table of polynomial 0xEDB88320, a constant of the program.
inline constexpr std::array<uint32_t, 256> Crc32Table = Crc32Detail::MakeCrc32Table();

// One CRC-32 step. The value is not conditioned: start from 0xFFFFFFFF and
// invert the final value for the CRC-32 of the ZIP format.
inline uint32_t UpdateCrc32Byte(uint8_t b, uint32_t crc) {
  return Crc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

// crc over the first count bytes of buffer (at most 65535 bytes a call).
void UpdateCrc32Buffer(uint32_t& crc, const void* buffer, uint16_t count);

// The same over any number of bytes; the fast loop that every caller shares.
// Uses carry-less multiplication where the processor has it.
void UpdateCrc32Block(uint32_t& crc, const void* buffer, size_t count);

namespace Crc32Detail {
// The table-driven form that UpdateCrc32Block falls back on; same values.
void UpdateCrc32Portable(uint32_t& crc, const void* buffer, size_t count);
}  // namespace Crc32Detail
