// Reduce (methods 2 to 5, factors 1 to 4): bytes through follower sets,
// then runs copied from up to 4 KiB back.
#include <cstring>
#include <memory>

#include "engine/extract/LegacyBits.h"
#include "engine/extract/LegacyDecoder.h"
#include "engine/util/Exceptions.h"

namespace {

// Where the reduce decoder stands in the byte stream that the follower sets
// produce. 0x90 escapes: followed by 0 it is a literal 0x90, followed by
// anything else it starts a copy.
enum class TReduceState {
  Literal,       // a literal byte, or 0x90 starting an escape
  AfterEscape,   // after 0x90: 0, or the copy's first byte (length in the low bits)
  LengthByte,    // a byte added to a length that filled its low bits
  DistanceByte,  // the low byte of the copy's distance; the copy follows
};

}  // namespace

int TAbUnzipHelper::FollowerBits(int count) {
  if (count <= 2) return 1;
  if (count <= 4) return 2;
  if (count <= 8) return 3;
  if (count <= 16) return 4;
  return 5;
}

void TAbUnzipHelper::Unreduce() {
  const int factor = Method - 1;
  if (factor < 1 || factor > 4) throw EAbZipInvalidFactor();
  static constexpr uint32_t kMasks[5] = {0, 0x7F, 0x3F, 0x1F, 0x0F};
  const uint32_t mask = kMasks[factor];

  // Follower sets: a count, then up to 32 bytes. A follower number taken
  // from the data may pass the count but never the 32 places.
  struct TSets {
    uint8_t Count[256];
    uint8_t Bits[256];
    uint8_t Followers[256][32];
  };
  auto sets = std::make_unique<TSets>();
  std::memset(sets.get(), 0, sizeof(TSets));
  for (int x = 255; x >= 0; --x) {
    const uint32_t count = TakeBits(6);
    if (count > 32) return;
    sets->Count[x] = static_cast<uint8_t>(count);
    sets->Bits[x] = static_cast<uint8_t>(FollowerBits(static_cast<int>(count)));
    for (uint32_t i = 0; i < count; ++i) sets->Followers[x][i] = static_cast<uint8_t>(TakeBits(8));
  }

  uint32_t last = 0;
  TReduceState state = TReduceState::Literal;
  uint32_t v = 0;
  int32_t length = 0;
  while (!InputEnded && Produced < UnpackedSize) {
    if (BitCount < 9) Refill();
    uint32_t c;
    if (sets->Count[last] == 0) {
      c = static_cast<uint32_t>(BitBuffer & 0xFF);
      BitBuffer >>= 8;
      BitCount -= 8;
    } else if (BitBuffer & 1) {
      c = static_cast<uint32_t>((BitBuffer >> 1) & 0xFF);
      BitBuffer >>= 9;
      BitCount -= 9;
    } else {
      const int bits = sets->Bits[last];
      const uint32_t index = static_cast<uint32_t>(BitBuffer >> 1) & ((1u << bits) - 1);
      BitBuffer >>= bits + 1;
      BitCount -= bits + 1;
      c = sets->Followers[last][index];
    }
    if (BitCount < 0) Consumed();
    last = c;
    if (InputEnded) break;

    switch (state) {
      case TReduceState::Literal:
        if (c == 0x90) {
          state = TReduceState::AfterEscape;
        } else {
          OutputRing[Produced & kRingMask] = static_cast<uint8_t>(c);
          ++Produced;
          if (Produced >= NextEvent) AfterOutput();
        }
        break;
      case TReduceState::AfterEscape:
        if (c == 0) {
          OutputRing[Produced & kRingMask] = 0x90;
          ++Produced;
          if (Produced >= NextEvent) AfterOutput();
          state = TReduceState::Literal;
        } else {
          v = c;
          length = static_cast<int32_t>(v & mask);
          state = length == static_cast<int32_t>(mask) ? TReduceState::LengthByte : TReduceState::DistanceByte;
        }
        break;
      case TReduceState::LengthByte:
        length += static_cast<int32_t>(c);
        state = TReduceState::DistanceByte;
        break;
      case TReduceState::DistanceByte: {
        const uint32_t high = (v >> (8 - factor)) & ((1u << factor) - 1);
        const int64_t distance = static_cast<int64_t>(high) * 256 + c + 1;
        const int32_t count = length + 3;
        if (Produced >= distance) {
          // Up to 4096 back: always within the ring.
          RingCopy(OutputRing.get(), Produced, distance, count);
          Produced += count;
          if (Produced >= NextEvent) AfterOutput();
        } else {
          CopySlow(distance, count, false);
        }
        state = TReduceState::Literal;
        break;
      }
    }
  }
}
