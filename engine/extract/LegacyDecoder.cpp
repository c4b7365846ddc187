#include "engine/extract/LegacyDecoder.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

#include "engine/extract/SlidingWindowStream.h"
#include "engine/util/Exceptions.h"
#include "engine/util/Crc32.h"
#include "engine/util/Percent.h"
#include "platform/Errors.h"

namespace {

constexpr int32_t kInputBlock = 4096;
constexpr int64_t kRingSize = 65536;
constexpr int64_t kRingMask = kRingSize - 1;
constexpr int64_t kHalf = 32768;  // the output buffer of the byte-at-a-time decoder
constexpr int64_t kNever = INT64_MAX;

// Shrink codes have at most 13 bits; the tables are indexed by codes 0 to 8192.
constexpr int kMaxCodeSize = 13;
constexpr int kShrinkTableSize = 8193;
constexpr uint16_t kFreeCode = 0xFFFF;
constexpr uint32_t kControlCode = 256;
constexpr uint32_t kFirstFreeCode = 257;
constexpr uint32_t kCodeLimit = 8192;

uint64_t LoadLittleEndian64(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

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

struct TAbUnzipHelper::TShrinkTables {
  uint16_t PrefixOf[kShrinkTableSize];
  uint8_t SuffixOf[kShrinkTableSize];
  uint8_t ExpandStack[kShrinkTableSize];
};

TAbUnzipHelper::TAbUnzipHelper(TStream* source, TStream* destination, TAbZDecoder* decryptor)
    : PackedSize(source->Size()),
      Source(source),
      Destination(destination),
      Decryptor(decryptor),
      InputBuffer(std::make_unique<uint8_t[]>(kInputBlock)),
      OutputRing(std::make_unique<uint8_t[]>(kRingSize)) {}

TAbUnzipHelper::~TAbUnzipHelper() = default;

int TAbUnzipHelper::FollowerBits(int count) {
  if (count <= 2) return 1;
  if (count <= 4) return 2;
  if (count <= 8) return 3;
  if (count <= 16) return 4;
  return 5;
}

void TAbUnzipHelper::ReportProgress(uint8_t percent, bool& abort) {
  if (ProgressHook && percent != LastPercent) {
    LastPercent = percent;
    ProgressHook(percent, abort);
  }
}

// ---- Unpack -------------------------------------------------------------------

uint32_t TAbUnzipHelper::Unpack() {
  BitBuffer = 0;
  BitCount = 0;
  InputIndex = 0;
  InputCount = 0;
  InputEnded = false;
  NoMoreInput = false;
  SourceFailed = false;
  Produced = 0;
  Flushed = 0;
  RunningCrc = 0xFFFFFFFFu;

  std::unique_ptr<TabSlidingWindowStream> window;
  if (Method >= 2 && Method <= 6) {
    window = std::make_unique<TabSlidingWindowStream>(Destination);
    WorkStream = window.get();
  } else {
    WorkStream = Destination;
  }
  InputRemaining = PackedSize;

  NextFlushAt = kNever;
  PercentChangeAt = kNever;
  if (ProgressHook) {
    NextFlushAt = kHalf;
    if (UnpackedSize > 0 && UnpackedSize < NextFlushAt) NextFlushAt = UnpackedSize;
    NextPercentChange(0);
  }
  NextEvent = std::min(NextFlushAt, Flushed + kHalf);

  try {
    if (Decryptor) {
      Decryptor->ConfirmPassword();
      InputRemaining -= 12;
    }
    switch (Method) {
      case 1: Unshrink(); break;
      case 2:
      case 3:
      case 4:
      case 5: Unreduce(); break;
      case 6: Explode(); break;
      default: throw EAbZipInvalidMethod();
    }
  } catch (...) {
    // Hand over what was decoded, but let the first failure be the one reported.
    try {
      FinalFlush();
      if (window) window->FlushWindow();
    } catch (...) {
    }
    throw;
  }
  FinalFlush();
  if (window) window->FlushWindow();
  return RunningCrc ^ 0xFFFFFFFFu;
}

// ---- Input ----------------------------------------------------------------------

bool TAbUnzipHelper::FillInput() {
  if (NoMoreInput) return false;
  if (InputRemaining <= 0) {
    NoMoreInput = true;
    return false;
  }
  const int32_t want = static_cast<int32_t>(std::min<int64_t>(InputRemaining, kInputBlock));
  const int32_t got = Source->Read(InputBuffer.get(), want);
  if (got <= 0) {
    // Reported only when a bit of the missing data is actually taken.
    SourceFailed = true;
    NoMoreInput = true;
    return false;
  }
  if (Decryptor) Decryptor->DecryptBuffer(InputBuffer.get(), got);
  InputRemaining -= got;
  InputIndex = 0;
  InputCount = got;
  return true;
}

// Tops the bit register up to at least 57 bits while input remains. Eight
// bytes are loaded at once where the block has them; only the whole bytes
// that fit are counted, and the bits above them are cleared again.
void TAbUnzipHelper::Refill() {
  while (BitCount <= 56) {
    if (InputCount - InputIndex >= 8) {
      const uint64_t word = LoadLittleEndian64(InputBuffer.get() + InputIndex);
      const int bytes = (63 - BitCount) >> 3;
      BitBuffer |= word << BitCount;
      InputIndex += bytes;
      BitCount += bytes * 8;
      BitBuffer &= (uint64_t{1} << BitCount) - 1;
      return;
    }
    if (InputIndex < InputCount) {
      BitBuffer |= static_cast<uint64_t>(InputBuffer[InputIndex++]) << BitCount;
      BitCount += 8;
    } else if (!FillInput()) {
      return;
    }
  }
}

// Called when bits past the end of the input were taken.
void TAbUnzipHelper::Consumed() {
  if (SourceFailed) throw EAbReadError();
  InputEnded = true;
  BitBuffer = 0;
  BitCount = 0;
}

uint32_t TAbUnzipHelper::TakeBits(int n) {
  if (BitCount < n) Refill();
  const uint32_t value = static_cast<uint32_t>(BitBuffer) & ((1u << n) - 1);
  BitBuffer >>= n;
  BitCount -= n;
  if (BitCount < 0) Consumed();
  return value;
}

// ---- Output ---------------------------------------------------------------------

uint8_t TAbUnzipHelper::Percent(int64_t done) const {
  const int64_t total = UnpackedSize;
  if (total <= INT32_MAX) {
    if (done > INT32_MAX) done = INT32_MAX;
    return PercentOf(static_cast<int32_t>(done), static_cast<int32_t>(total));
  }
  // Past the 32-bit range the same scaling, carried out in 64 bits.
  const int64_t d = (done + 128) >> 8;
  const int64_t t = (total + 128) >> 8;
  if (d >= t) return 100;
  return static_cast<uint8_t>(d * 100 / t);
}

// PercentChangeAt := the first output position from 'from' on whose
// percentage differs from LastPercent. The percentage never falls as the
// output grows, so a binary search finds it.
void TAbUnzipHelper::NextPercentChange(int64_t from) {
  if (Percent(from) != LastPercent) {
    PercentChangeAt = from;
    return;
  }
  int64_t hi = std::max(from, UnpackedSize);
  if (Percent(hi) == LastPercent) {
    PercentChangeAt = kNever;
    return;
  }
  int64_t lo = from;  // Percent(lo) == LastPercent, Percent(hi) differs
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (Percent(mid) == LastPercent)
      lo = mid;
    else
      hi = mid;
  }
  PercentChangeAt = hi;
}

// The progress part of a flush of the byte-at-a-time output buffer when
// 'produced' bytes have been handed on.
void TAbUnzipHelper::ProgressAt(int64_t produced) {
  if (produced < PercentChangeAt) return;
  bool abort = false;
  const uint8_t percent = Percent(produced);
  if (percent != LastPercent) ReportProgress(percent, abort);
  NextPercentChange(produced);
  if (abort) throw EAbUserAbort();
}

void TAbUnzipHelper::ProgressFlushAt(int64_t produced) {
  ProgressAt(produced);
  NextFlushAt = produced + kHalf;
  if (produced < UnpackedSize && UnpackedSize < NextFlushAt) NextFlushAt = UnpackedSize;
}

void TAbUnzipHelper::FlushOutput() {
  while (Produced - Flushed >= kHalf) {
    const uint8_t* half = OutputRing.get() + (Flushed & kRingMask);
    if (WorkStream->Write(half, kHalf) != kHalf) throw EWriteError();
    UpdateCrc32Block(RunningCrc, half, kHalf);
    Flushed += kHalf;
  }
}

// Handles the flushes that the output written since the last call reached.
void TAbUnzipHelper::AfterOutput() {
  if (Produced < NextEvent) return;
  while (NextFlushAt <= Produced) ProgressFlushAt(NextFlushAt);
  FlushOutput();
  NextEvent = std::min(NextFlushAt, Flushed + kHalf);
}

void TAbUnzipHelper::FinalFlush() {
  FlushOutput();
  while (Flushed < Produced) {
    const int64_t at = Flushed & kRingMask;
    const int32_t count = static_cast<int32_t>(std::min(Produced - Flushed, kRingSize - at));
    const uint8_t* p = OutputRing.get() + at;
    if (WorkStream->Write(p, count) != count) throw EWriteError();
    UpdateCrc32Block(RunningCrc, p, static_cast<size_t>(count));
    Flushed += count;
  }
  NextEvent = std::min(NextFlushAt, Flushed + kHalf);
  if (ProgressHook) ProgressAt(Produced);
}

// A copy of 'length' bytes from 'distance' bytes back, one byte at a time,
// with every flush in its place. Bytes from before the start of the output
// are zeros. flushBeforeCopy: implode's decoder flushes its buffer before each
// byte it takes from earlier output.
void TAbUnzipHelper::CopySlow(int64_t distance, int32_t length, bool flushBeforeCopy) {
  for (int32_t i = 0; i < length; ++i) {
    const int64_t from = Produced - distance;
    uint8_t b = 0;
    if (from >= 0) {
      b = OutputRing[from & kRingMask];
      if (flushBeforeCopy && ProgressHook) ProgressFlushAt(Produced);
    }
    OutputRing[Produced & kRingMask] = b;
    ++Produced;
    if (Produced == NextFlushAt) ProgressFlushAt(Produced);
    if (Produced - Flushed >= kHalf) FlushOutput();
  }
  NextEvent = std::min(NextFlushAt, Flushed + kHalf);
}

// ---- Shrink ---------------------------------------------------------------------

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

// ---- Reduce ---------------------------------------------------------------------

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
  int state = 0;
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
      case 0:
        if (c == 0x90) {
          state = 1;
        } else {
          OutputRing[Produced & kRingMask] = static_cast<uint8_t>(c);
          ++Produced;
          if (Produced >= NextEvent) AfterOutput();
        }
        break;
      case 1:
        if (c == 0) {
          OutputRing[Produced & kRingMask] = 0x90;
          ++Produced;
          if (Produced >= NextEvent) AfterOutput();
          state = 0;
        } else {
          v = c;
          length = static_cast<int32_t>(v & mask);
          state = length == static_cast<int32_t>(mask) ? 2 : 3;
        }
        break;
      case 2:
        length += static_cast<int32_t>(c);
        state = 3;
        break;
      default: {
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
        state = 0;
        break;
      }
    }
  }
}

// ---- Implode --------------------------------------------------------------------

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
        BitBuffer |= LoadLittleEndian64(InputBuffer.get() + InputIndex) << BitCount;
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
