// The private part of the legacy decoders that their loops share: the sizes
// of the input block and the output ring, the copy inside the ring and the
// bit reader TakeBits. It owns nothing, and only LegacyDecoder.cpp,
// Unshrink.cpp, Unreduce.cpp and Explode.cpp include it.
//
// Why a header and not LegacyDecoder.cpp: the loops of shrink, reduce and
// implode call these helpers for every code and are only fast with them
// inlined, and the build does not optimise across files; defined here, they
// are seen, and inlined, in each decoder's own file. The members that the
// loops call only now and then (Refill, Consumed, AfterOutput, FlushOutput,
// CopySlow) are calls either way and stay in LegacyDecoder.cpp.
#pragma once

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "engine/extract/LegacyDecoder.h"
#include "engine/util/LittleEndian.h"

constexpr int32_t kInputBlock = 4096;
constexpr int64_t kRingSize = 65536;
constexpr int64_t kRingMask = kRingSize - 1;
constexpr int64_t kHalf = 32768;  // the output buffer of the byte-at-a-time decoder
constexpr int64_t kNever = INT64_MAX;

// Copies length bytes from distance back inside the ring. Eight bytes at a
// time where the source lies at least eight bytes back and neither side
// wraps: the up to seven bytes written past the end fall on positions that
// are about to be written anyway, and that were flushed long ago.
inline void RingCopy(uint8_t* ring, int64_t produced, int64_t distance, int32_t length) {
  const int64_t to = produced & kRingMask;
  const int64_t from = (produced - distance) & kRingMask;
  if (distance >= 8 && to + length + 8 <= kRingSize && from + length + 8 <= kRingSize) {
    for (int32_t i = 0; i < length; i += 8) std::memcpy(ring + to + i, ring + from + i, 8);
    return;
  }
  for (int32_t i = 0; i < length; ++i)
    ring[(produced + i) & kRingMask] = ring[(produced - distance + i) & kRingMask];
}

// Takes the next n bits (at most 25), least significant first. Bits past the
// end of the input read as zero and mark the input as ended.
inline uint32_t TAbUnzipHelper::TakeBits(int n) {
  if (BitCount < n) Refill();
  const uint32_t value = static_cast<uint32_t>(BitBuffer) & ((1u << n) - 1);
  BitBuffer >>= n;
  BitCount -= n;
  if (BitCount < 0) Consumed();
  return value;
}
