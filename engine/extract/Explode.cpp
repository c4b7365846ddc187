// Implode (method 6): literals, lengths and distances through
// Shannon-Fano trees, copies from a 4 or 8 KiB dictionary.
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/extract/LegacyBits.h"
#include "engine/extract/LegacyDecoder.h"

namespace {

uint16_t Reverse16(uint16_t v) {
  v = static_cast<uint16_t>(((v >> 1) & 0x5555) | ((v & 0x5555) << 1));
  v = static_cast<uint16_t>(((v >> 2) & 0x3333) | ((v & 0x3333) << 2));
  v = static_cast<uint16_t>(((v >> 4) & 0x0F0F) | ((v & 0x0F0F) << 4));
  return static_cast<uint16_t>((v >> 8) | (v << 8));
}

}  // namespace

// A Shannon-Fano tree of implode. The elements are kept as the stored bit
// lengths give them, sorted by bit length and then by symbol, with their
// codes. Decoding goes through a table indexed by the next MaxLength input
// bits, built so that it gives exactly what a walk over the sorted elements
// would: the first element whose code matches the fewest bits, or symbol 0
// after MaxLength bits when no element matches.
struct TAbUnzipHelper::TTree {
  struct TElement {
    uint16_t Code;
    uint8_t Value;
    uint8_t BitLength;
  };
  TElement Elements[256] = {};
  int MaxLength = 0;
  // (bit length << 8) | symbol; 0 where no element matches.
  std::vector<uint16_t> Lookup;
};

bool TAbUnzipHelper::BuildTree(TTree& tree, int entries) {
  const uint32_t lengthBytes = TakeBits(8) + 1;
  int symbol = 0;
  for (uint32_t k = 0; k < lengthBytes; ++k) {
    const uint32_t b = TakeBits(8);
    const int bitLength = static_cast<int>(b & 0x0F) + 1;
    const int repeat = static_cast<int>(b >> 4) + 1;
    if (symbol + repeat > entries) return false;  // more lengths than the tree has symbols
    for (int r = 0; r < repeat; ++r, ++symbol) {
      tree.Elements[symbol].Value = static_cast<uint8_t>(symbol);
      tree.Elements[symbol].BitLength = static_cast<uint8_t>(bitLength);
    }
  }
  // Symbols the lengths did not reach keep bit length 0: they sort first and never match.
  std::sort(tree.Elements, tree.Elements + entries,
            [](const TTree::TElement& a, const TTree::TElement& b) {
              return a.BitLength != b.BitLength ? a.BitLength < b.BitLength : a.Value < b.Value;
            });
  uint16_t code = 0;
  uint16_t increment = 0;
  int lastLength = 0;
  for (int i = entries - 1; i >= 0; --i) {
    code = static_cast<uint16_t>(code + increment);
    if (tree.Elements[i].BitLength != lastLength) {
      lastLength = tree.Elements[i].BitLength;
      increment = static_cast<uint16_t>(uint32_t{1} << (16 - lastLength));
    }
    tree.Elements[i].Code = code;
  }
  for (int i = 0; i < entries; ++i) tree.Elements[i].Code = Reverse16(tree.Elements[i].Code);

  // The decoding table: for every value of the next MaxLength bits, the first
  // element in sorted order whose code matches them. An element whose code
  // slot is already taken is covered by an earlier, shorter or equal match
  // in all of its slots, so each slot is written at most once.
  tree.MaxLength = tree.Elements[entries - 1].BitLength;
  const uint32_t size = uint32_t{1} << tree.MaxLength;
  tree.Lookup.assign(size, 0);
  for (int i = 0; i < entries; ++i) {
    const TTree::TElement& e = tree.Elements[i];
    if (e.BitLength == 0 || (e.Code >> e.BitLength) != 0 || tree.Lookup[e.Code] != 0) continue;
    const uint16_t entry = static_cast<uint16_t>(e.BitLength << 8 | e.Value);
    for (uint32_t j = e.Code; j < size; j += uint32_t{1} << e.BitLength) tree.Lookup[j] = entry;
  }
  return true;
}

// Needs at least MaxLength bits in the register, or the end of the input.
uint8_t TAbUnzipHelper::DecodeSymbol(const TTree& tree) {
  const uint16_t entry = tree.Lookup[BitBuffer & (tree.Lookup.size() - 1)];
  const int length = entry ? entry >> 8 : tree.MaxLength;
  BitBuffer >>= length;
  BitCount -= length;
  return static_cast<uint8_t>(entry);
}

void TAbUnzipHelper::Explode() {
  const int lowBits = DictionarySizeCode == 2 ? 7 : 6;
  const int minMatch = TreeCountCode;
  const bool literalTree = TreeCountCode == 3;
  auto literals = std::make_unique<TTree>();
  auto lengths = std::make_unique<TTree>();
  auto distances = std::make_unique<TTree>();
  if ((literalTree && !BuildTree(*literals, 256)) || !BuildTree(*lengths, 64) ||
      !BuildTree(*distances, 64))
    return;

  // One refill gives at least 57 bits, more than the 48 that the longest
  // symbol (flag, 7 low distance bits, two 16-bit codes, 8 length bits) needs.
  while (!InputEnded && Produced < UnpackedSize) {
    if (BitCount <= 56) {
      if (InputCount - InputIndex >= 8) {
        // The common case of Refill, kept in the loop.
        const int bytes = (63 - BitCount) >> 3;
        BitBuffer |= LoadLE64(InputBuffer.get() + InputIndex) << BitCount;
        InputIndex += bytes;
        BitCount += bytes * 8;
        BitBuffer &= (uint64_t{1} << BitCount) - 1;
      } else {
        Refill();
      }
    }
    const bool literal = BitBuffer & 1;
    BitBuffer >>= 1;
    BitCount -= 1;
    if (literal) {
      uint8_t b;
      if (literalTree) {
        b = DecodeSymbol(*literals);
      } else {
        b = static_cast<uint8_t>(BitBuffer);
        BitBuffer >>= 8;
        BitCount -= 8;
      }
      if (BitCount < 0) Consumed();
      OutputRing[Produced & kRingMask] = b;
      ++Produced;
      if (Produced >= NextEvent) AfterOutput();
      continue;
    }
    const uint32_t low = static_cast<uint32_t>(BitBuffer) & ((1u << lowBits) - 1);
    BitBuffer >>= lowBits;
    BitCount -= lowBits;
    const uint32_t high = DecodeSymbol(*distances);
    const int64_t distance = static_cast<int64_t>(low | high << lowBits) + 1;
    int32_t length = DecodeSymbol(*lengths);
    if (length == 63) {
      length += static_cast<int32_t>(BitBuffer & 0xFF);
      BitBuffer >>= 8;
      BitCount -= 8;
    }
    length += minMatch;
    if (BitCount < 0) Consumed();

    // The fast path: every byte comes from real output and no percentage
    // can change, so the flushes inside the copy only move the flush point.
    const int64_t end = Produced + length;
    if (Produced >= distance && end < PercentChangeAt) {
      if (length > 0) RingCopy(OutputRing.get(), Produced, distance, length);
      if (ProgressHook && length > 0) {
        const int64_t flushedAt = end == UnpackedSize ? end : end - 1;
        NextFlushAt = flushedAt + kHalf;
        if (flushedAt < UnpackedSize && UnpackedSize < NextFlushAt) NextFlushAt = UnpackedSize;
      }
      Produced = end;
      FlushOutput();
      NextEvent = std::min(NextFlushAt, Flushed + kHalf);
    } else {
      CopySlow(distance, length, true);
    }
  }
}
