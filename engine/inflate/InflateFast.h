// The inflater's fast loop: decodes the literals and matches of one Huffman
// block while plenty of input and output remain, and leaves everything else
// to the careful path in DecodeData (Inflate.cpp), its only caller. It owns
// nothing: it borrows the bit input's buffer and the output window's buffer
// and works on them directly. The tests include this header for the switch
// that turns the loop off.
//
// Preconditions of DecodeFast, which DecodeData meets on every call:
// - The bit input is between two of its own operations: its reservoir holds
//   0 to 31 bits and its next word load would start at BufPos. The loop
//   checks for itself that at least FastInputMargin bytes remain in the
//   buffer, and returns at once when they do not.
// - The output window's Current lies below its StopPoint (every append that
//   reaches the stop point is followed by AfterAppend), and the window keeps
//   its headroom and spare bytes after the write point, so a match copied in
//   whole 8- or 16-byte words may write a little past the match's end.
// - The tables are the FastTable of the block's two trees, and
//   CanDecodeFast has accepted the trees (DecodeData does not call the loop
//   for a block whose trees it refuses).
// The loop never raises and never refills the input. It returns before
// taking any symbol it cannot take without a check of the careful path, and
// on return the bit input and the window are exactly as the careful path
// would have left them after the same symbols.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/inflate/BitInput.h"
#include "engine/inflate/HuffmanTable.h"
#include "engine/inflate/OutputWindow.h"
#include "engine/util/LittleEndian.h"

// When false, DecodeData takes every symbol the careful way. The results are
// the same either way; tests switch the fast loop off to check exactly that.
extern bool InflateUseFastLoop;

namespace fastloop {

constexpr int LitRoot = TAbDfDecodeHuffmanTree::LiteralRootBits;
constexpr int DistRoot = TAbDfDecodeHuffmanTree::DistanceRootBits;

using namespace fastentry;

// Whether the fast loop can take a block with these trees: both carry fast
// tables (LoadCodeLengths was given the mode's symbol entries) and their
// first-level tables have the standard widths that the loop's masks assume.
// The loop reads no entry outside a tree's table: root indexes are masked to
// the first-level width, and a subtable index is its pointer entry's start
// plus at most the width that the pointer names, both set by the tree
// builder, never by the data.
inline bool CanDecodeFast(const TAbDfDecodeHuffmanTree& literalTree, const TAbDfDecodeHuffmanTree& distanceTree) {
  return literalTree.RootBits == LitRoot && distanceTree.RootBits == DistRoot && !literalTree.FastTable.empty() &&
         !distanceTree.FastTable.empty();
}

// The entry for the code at the start of bits, through the subtable when the
// first-level entry points to one. Table entries of a subtable count their
// bits from the start of the code, so the caller consumes the same way
// whichever level the entry came from.
template <int RootBits>
static inline uint32_t LookupFast(const uint32_t* table, uint64_t bits) {
  uint32_t e = table[bits & ((1u << RootBits) - 1)];
  if (e & PointerFlag) [[unlikely]]
    e = table[(e >> 16) + (static_cast<uint32_t>(bits >> RootBits) & ((1u << (e & TakeMask)) - 1))];
  return e;
}

// The value of a length or distance entry: its base plus the extra bits that
// follow the code, taken from the bits as they were before the entry was
// consumed.
static inline uint32_t EntryValue(uint32_t e, uint64_t bits) {
  const uint32_t take = e & TakeMask;
  const uint32_t codeLength = (e >> CodeLengthShift) & CodeLengthMask;
  return (e >> 16) + (static_cast<uint32_t>(bits & ((uint64_t{1} << take) - 1)) >> codeLength);
}

// Input bytes that must be left in the buffer at the top of a fast-loop
// iteration, before its first refill. One iteration takes at most three
// first-level literals (30 bits) and then a match: a length code with its
// extra bits (at most 31 bits) and a distance code with its extra bits (at
// most 29). So the iteration, and the previews that the careful path would
// make for the same symbols (never further ahead than the end of the match's
// distance, or 31 bits past the start of a literal/length code), stay within
// 90 bits, less than 12 bytes, of where it started; that start lies before
// the read position. The word that the bit input would load for the last of
// those bits therefore ends less than 16 bytes after the read position, and
// at most 3 more bytes may hang off the buffer's last whole word. The
// iteration refills at most twice; each refill reads 8 bytes and moves the
// read position on by at most 7, so no read reaches past 15 bytes after the
// read position at the top. With 32 bytes left at the top (25 on the first
// iteration, which follows one refill from a position at least 32 bytes
// before the end), no word load of the bit input could have needed a refill
// of the buffer during the iteration, and every 8-byte load stays inside the
// filled part of the buffer.
constexpr ptrdiff_t FastInputMargin = 32;

// Output bytes that must be left below the stop point at the top of an
// iteration: the four literals of the longest run of literals it takes
// without a test of its own. A match tests its own length.
constexpr ptrdiff_t LiteralsPerRound = 4;

// Longest distance code with its extra bits (15 + 14).
constexpr uint32_t LongestDistanceBits = 29;

// Bytes a match copy may write past the match's end: two copy steps of 16
// bytes, or for a short distance two stores of 8 bytes one period apart.
// The window's headroom and spare bytes after the write point take them,
// as a match copied here ends below the stop point.
constexpr ptrdiff_t MatchSlop = 32;
static_assert(MatchSlop <= 258 + TAbDfOutputWindow::SpareBytes,
              "the window must have room for a match copy's overrun");

// Two 16-byte or two 8-byte copies, each read before it is written.
template <int WordSize>
static inline void CopyWords(uint8_t* dst, const uint8_t* src) {
  uint8_t word[WordSize];
  std::memcpy(word, src, WordSize);
  std::memcpy(dst, word, WordSize);
  std::memcpy(word, src + WordSize, WordSize);
  std::memcpy(dst + WordSize, word, WordSize);
}

static inline void StoreLE64Raw(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// For distances 1 to 7: the low distance bytes of a word, and the factor that
// repeats them across the word (one 1 every distance bytes).
constexpr uint64_t PatternMask[8] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF,
                                     0xFFFFFFFFFFFFFF};
constexpr uint64_t PatternRepeat[8] = {0,
                                       0x0101010101010101,
                                       0x0001000100010001,
                                       0x0001000001000001,
                                       0x0000000100000001,
                                       0x0000010000000001,
                                       0x0001000000000001,
                                       0x0100000000000001};
// The whole periods that fit in a word: a word stored this many bytes after
// another holds the same bytes.
constexpr uint32_t PatternStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};

// The 8 bytes that follow src + distance when the output repeats the
// distance bytes at src. Reads a whole word at src, of which only the
// first distance bytes count (the rest lie inside the window, past the
// bytes written so far).
static inline uint64_t RepeatPattern(const uint8_t* src, uint32_t distance) {
  static_assert(std::endian::native == std::endian::little, "the pattern is built in little-endian order");
  uint64_t word;
  std::memcpy(&word, src, sizeof word);
  return (word & PatternMask[distance]) * PatternRepeat[distance];
}

// The fast loop. It decodes literals and matches while the input buffer holds
// plenty of bytes and the output stays below the window's stop point, using
// a 64-bit reservoir of its own that is refilled 8 bytes at a time without
// branches: the next 8 bytes are OR-ed in above the bits held, the read
// position moves on by the whole bytes that fitted, and the count becomes 56
// to 63. The bits above the count are then the true next bits of the input
// (the same bytes, loaded again by the next refill, so OR-ing them in again
// is harmless), which is why an entry looked up before a refill stays valid
// after it.
//
// 56 bits cover a whole match: a length code with its extra bits takes at
// most 20 bits (15 + 5) and a distance code with its extra bits at most 29
// (15 + 14). The one longer case, the 16 extra bits of length symbol 285 in
// enhanced mode, goes the careful way when it does not fit. Nothing is taken
// from the reservoir until the symbol is known to be fine, so leaving for the
// careful path needs no state to be restored.
//
// Anything out of the ordinary (an end-of-block code, a bad or unreached code,
// a match reaching too far back, an append that would reach the stop point,
// too little input left) makes it return before taking that symbol;
// DecodeData then decodes the symbol the careful way, with every refill,
// check and error exactly where the bit input and the window place them. On
// return the bit input's reservoir and the window's Current are up to date.
//
// The loop is static (internal linkage) although it lives in a header: each
// of its two instantiations is then a function of Inflate.cpp's own, called
// once, which the compiler compiles into DecodeData, as it did when both
// lived in one file. An inline template of external linkage would be kept
// out of line, and DecodeData would pay a call for every symbol it takes the
// careful way, such as each symbol near the end of an input buffer.
template <bool Enhanced>
static void DecodeFast(TAbDfInBitStream& input, TAbDfOutputWindow& output, const uint32_t* litTable,
                       const uint32_t* distTable) {
  uint8_t* const entryPos = input.BufPos;
  if (input.BufEnd - entryPos < FastInputMargin) return;
  uint8_t* op = output.Current;
  uint8_t* const stop = output.StopPoint();
  if (stop - op <= LiteralsPerRound) return;
  const uint8_t* const inLimit = input.BufEnd - FastInputMargin;
  const uint8_t* const outStart = output.Buffer;

  const uint32_t entryHold = input.BitHold;
  const int32_t entryHeld = input.HeldBits;
  const uint8_t* ip = entryPos;
  uint64_t bitbuf = entryHold;
  uint32_t bitcount = static_cast<uint32_t>(entryHeld);

  // The branch-free refill (see above). It reads 8 bytes at ip and moves ip
  // on by at most 7; FastInputMargin keeps both inside the filled buffer.
  const auto refill = [&] {
    bitbuf |= LoadLE64(ip) << bitcount;
    ip += (63 - bitcount) >> 3;
    bitcount |= 56;
  };
  const auto take = [&](uint32_t e) {
    bitbuf >>= e & TakeMask;
    bitcount -= e & TakeMask;
  };

  const auto rootEntry = [&] { return litTable[bitbuf & ((1u << LitRoot) - 1)]; };

  // The entry of the next literal/length code is looked up as soon as its
  // bits are known, from the first-level table alone: after a match it is
  // fetched before the match is copied, so that the table load overlaps the
  // copy. Such a lookup needs 10 true bits; after any refill the reservoir
  // holds 64 true bits (see above), and no path below takes more than 49
  // between a refill and a lookup.
  refill();
  uint32_t e = rootEntry();
  do {
    refill();
    if (e & LiteralFlag) {
      // Up to four literals from one refill. A literal found in the
      // first-level table has a code of at most 10 bits, so four take at
      // most 40 of the 56 bits held, and the loop condition left room below
      // the stop point for four bytes.
      *op++ = static_cast<uint8_t>(e >> 16);
      take(e);
      e = rootEntry();
      if (e & LiteralFlag) {
        *op++ = static_cast<uint8_t>(e >> 16);
        take(e);
        e = rootEntry();
        if (e & LiteralFlag) {
          *op++ = static_cast<uint8_t>(e >> 16);
          take(e);
          e = rootEntry();
          if (e & LiteralFlag) {
            *op++ = static_cast<uint8_t>(e >> 16);
            take(e);
            e = rootEntry();
            continue;
          }
        }
      }
      // Not a first-level literal: most likely a length. A refill adds bits
      // above the ones held and leaves the entry just looked up valid.
      refill();
    }
    if (e & PointerFlag) [[unlikely]] {
      // A code longer than 10 bits: at most 15, and at least 26 bits are
      // held. A literal here is the iteration's last (at most the fourth).
      e = litTable[(e >> 16) + (static_cast<uint32_t>(bitbuf >> LitRoot) & ((1u << (e & TakeMask)) - 1))];
      if (e & LiteralFlag) {
        *op++ = static_cast<uint8_t>(e >> 16);
        take(e);
        e = rootEntry();
        continue;
      }
    }
    if (e & CarefulFlag) break;  // end of block, an invalid symbol or an unreached code

    // A length: at least 56 bits are held here. The entry's extra bits are
    // taken together with its code.
    const uint32_t lengthTake = e & TakeMask;
    if (Enhanced && lengthTake + LongestDistanceBits > bitcount) break;
    const uint32_t length = EntryValue(e, bitbuf);
    const uint64_t distBits = bitbuf >> lengthTake;
    const uint32_t d = LookupFast<DistRoot>(distTable, distBits);
    if (d & CarefulFlag) break;
    const uint32_t distance = EntryValue(d, distBits);
    // The match must start inside the output produced so far and end below
    // the stop point; otherwise the careful path raises or drains.
    if (static_cast<ptrdiff_t>(distance) > op - outStart || static_cast<ptrdiff_t>(length) >= stop - op) break;
    bitbuf = distBits >> (d & TakeMask);
    bitcount -= lengthTake + (d & TakeMask);
    e = rootEntry();

    // Copy the match, in whole words that may run past its end: the match
    // ends below the stop point, and the window keeps its headroom and spare
    // bytes after the write point (see MatchSlop). The first words are
    // written whatever the length, so that a short match takes no loop.
    uint8_t* dst = op;
    const uint8_t* src = op - distance;
    uint8_t* const end = op + length;
    if (distance >= 16) {
      // Every 16 bytes read lie before the 16 written.
      CopyWords<16>(dst, src);
      if (length > 32) [[unlikely]] {
        dst += 32;
        src += 32;
        do {
          CopyWords<16>(dst, src);
          dst += 32;
          src += 32;
        } while (dst < end);
      }
    } else if (distance >= 8) {
      CopyWords<8>(dst, src);
      if (length > 16) {
        dst += 16;
        src += 16;
        do {
          CopyWords<8>(dst, src);
          dst += 16;
          src += 16;
        } while (dst < end);
      }
    } else {
      // A distance of 1 to 7 repeats its last bytes: one word of that
      // pattern, stored again and again a whole number of periods apart.
      const uint64_t pattern = RepeatPattern(src, distance);
      const uint32_t step = PatternStep[distance];
      StoreLE64Raw(dst, pattern);
      StoreLE64Raw(dst + step, pattern);
      StoreLE64Raw(dst + 2 * step, pattern);
      StoreLE64Raw(dst + 3 * step, pattern);
      if (length > 4 * step) {
        dst += 4 * step;
        do {
          StoreLE64Raw(dst, pattern);
          StoreLE64Raw(dst + step, pattern);
          dst += 2 * step;
        } while (dst < end);
      }
    }
    op = end;
  } while (ip <= inLimit && stop - op > LiteralsPerRound);

  // Bits consumed since entry: the entry reservoir plus the bytes read since,
  // less what is still unconsumed.
  const int64_t consumed = static_cast<int64_t>(entryHeld) + 8 * (ip - entryPos) - bitcount;
  input.SyncFromFast(entryPos, entryHold, entryHeld, consumed);
  output.Current = op;
}

}  // namespace fastloop
