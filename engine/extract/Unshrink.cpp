// Shrink (method 1): codes of 9 to 13 bits growing a string table, with
// the partial clear.
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/extract/LegacyBits.h"
#include "engine/extract/LegacyDecoder.h"

namespace {

// Shrink codes have at most 13 bits; the tables are indexed by codes 0 to 8192.
constexpr int kMaxCodeSize = 13;
constexpr int kShrinkTableSize = 8193;
constexpr uint16_t kFreeCode = 0xFFFF;
constexpr uint32_t kControlCode = 256;
constexpr uint32_t kFirstFreeCode = 257;
constexpr uint32_t kCodeLimit = 8192;

}  // namespace

struct TAbUnzipHelper::TShrinkTables {
  uint16_t PrefixOf[kShrinkTableSize];
  uint8_t SuffixOf[kShrinkTableSize];
  uint8_t ExpandStack[kShrinkTableSize];
};

void TAbUnzipHelper::Unshrink() {
  auto tables = std::make_unique<TShrinkTables>();
  uint16_t* prefixOf = tables->PrefixOf;
  uint8_t* suffixOf = tables->SuffixOf;
  uint8_t* stack = tables->ExpandStack;
  std::fill_n(prefixOf, kShrinkTableSize, kFreeCode);
  std::memset(suffixOf, 0, kShrinkTableSize);
  for (uint32_t c = 0; c < 256; ++c) {
    prefixOf[c] = 0;
    suffixOf[c] = static_cast<uint8_t>(c);
  }
  int codeSize = 9;
  uint32_t nextFree = kFirstFreeCode;

  // Frees every code below the next free one that is no other code's prefix.
  auto partialClear = [&]() {
    for (uint32_t k = kFirstFreeCode; k < nextFree; ++k) prefixOf[k] |= 0x8000;
    for (uint32_t k = kFirstFreeCode; k < nextFree; ++k) {
      const uint32_t p = prefixOf[k] & 0x7FFF;
      // A free code stays free even when damaged data names it as a prefix.
      if (p >= kFirstFreeCode && p < kShrinkTableSize && prefixOf[p] != kFreeCode)
        prefixOf[p] &= 0x7FFF;
    }
    for (uint32_t k = kFirstFreeCode; k < nextFree; ++k)
      if (prefixOf[k] & 0x8000) prefixOf[k] = kFreeCode;
    nextFree = kFirstFreeCode;
    while (nextFree < kCodeLimit && prefixOf[nextFree] != kFreeCode) ++nextFree;
  };

  uint32_t oldCode = TakeBits(9);
  if (InputEnded) return;
  uint8_t finalByte = static_cast<uint8_t>(oldCode);
  OutputRing[Produced & kRingMask] = finalByte;
  ++Produced;
  AfterOutput();

  while (!InputEnded) {
    uint32_t code = TakeBits(codeSize);
    while (code == kControlCode && !InputEnded) {
      const uint32_t sub = TakeBits(codeSize);
      if (sub == 1) {
        if (codeSize == kMaxCodeSize) return;
        ++codeSize;
      } else if (sub == 2) {
        partialClear();
      }
      code = TakeBits(codeSize);
    }
    if (InputEnded) return;

    // Walk from the code back to its first byte, stacking the bytes.
    const uint32_t inCode = code;
    int depth = 0;
    if (prefixOf[code] == kFreeCode) {
      stack[depth++] = finalByte;  // the code being defined now: previous string + its first byte
      code = oldCode;
    }
    while (code >= kFirstFreeCode) {
      if (depth == kShrinkTableSize) return;  // a chain that never ends
      if (prefixOf[code] == kFreeCode) {
        stack[depth++] = finalByte;
        code = oldCode;
      } else {
        stack[depth++] = suffixOf[code];
        code = prefixOf[code];
      }
    }
    finalByte = suffixOf[code];
    uint8_t* ring = OutputRing.get();
    const int64_t to = Produced & kRingMask;
    if (to + depth + 1 <= kRingSize) {
      uint8_t* out = ring + to;
      *out++ = finalByte;
      for (int i = depth - 1; i >= 0; --i) *out++ = stack[i];
    } else {
      ring[to] = finalByte;
      for (int i = 0; i < depth; ++i) ring[(Produced + 1 + i) & kRingMask] = stack[depth - 1 - i];
    }
    Produced += depth + 1;
    if (Produced >= NextEvent) AfterOutput();

    if (nextFree < kCodeLimit) {
      prefixOf[nextFree] = static_cast<uint16_t>(oldCode);
      suffixOf[nextFree] = finalByte;
      do {
        ++nextFree;
      } while (nextFree < kCodeLimit && prefixOf[nextFree] != kFreeCode);
    }
    oldCode = inCode;
  }
}
