#include "engine/util/Percent.h"

uint8_t PercentOf(int32_t done, int32_t total) {
  if (total > 0xFA0000) {
    // 32-bit unsigned arithmetic: the sum wraps rather than overflowing.
    done = static_cast<int32_t>((static_cast<uint32_t>(done) + 128u) >> 8);
    total = static_cast<int32_t>((static_cast<uint32_t>(total) + 128u) >> 8);
  }
  if (total <= 0) return 0;
  if (done >= total) return 100;
  if (done <= 0) return 0;  // a negative count is no progress, not a wrapped byte
  return static_cast<uint8_t>(static_cast<int64_t>(done) * 100 / total);
}
