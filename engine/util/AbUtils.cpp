#include "engine/util/AbUtils.h"

void UpdateCrc32Block(uint32_t& crc, const void* buffer, size_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint32_t c = crc;
  for (size_t i = 0; i < count; ++i) c = Crc32Table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  crc = c;
}

void UpdateCrc32Buffer(uint32_t& crc, const void* buffer, uint16_t count) {
  UpdateCrc32Block(crc, buffer, count);
}

uint8_t PercentOf(int32_t done, int32_t total) {
  if (total > 0xFA0000) {
    done = static_cast<int32_t>(static_cast<uint32_t>(done + 128) >> 8);
    total = static_cast<int32_t>(static_cast<uint32_t>(total + 128) >> 8);
  }
  if (total <= 0) return 0;
  if (done >= total) return 100;
  return static_cast<uint8_t>(static_cast<int64_t>(done) * 100 / total);
}
