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
// - The trees come from LoadCodeLengths: unreached entries carry symbol
//   0xFFFF and code length 0, and their first-level tables have the standard
//   widths (LiteralRootBits, DistanceRootBits); a tree of another width makes
//   the loop return at once.
// The loop never raises and never refills the input. It returns before
// taking any symbol it cannot take without a check of the careful path, and
// on return the bit input and the window are exactly as the careful path
// would have left them after the same symbols.
#pragma once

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

template <int RootBits>
static inline uint32_t LookupIn(const uint32_t* table, uint64_t bits) {
  uint32_t e = table[bits & ((1u << RootBits) - 1)];
  if (e & TAbDfDecodeHuffmanTree::SubTableFlag) [[unlikely]]
    e = table[(e & 0xFFFF) + ((bits >> RootBits) & ((1u << ((e >> 16) & 0xFF)) - 1))];
  return e;
}
constexpr int LitRoot = TAbDfDecodeHuffmanTree::LiteralRootBits;
constexpr int DistRoot = TAbDfDecodeHuffmanTree::DistanceRootBits;

// Input bytes that must be left in the buffer at the start of a fast-loop
// iteration. One iteration takes at most two literals (30 bits) and then
// looks at most 31 bits ahead for a literal/length code with its extra bits
// and 29 bits for a distance code with its extra bits: 90 bits from where it
// started. The word that the bit input would load for the last of them ends
// less than 16 bytes after the current read position. With 32 bytes left, no
// word load of the bit input could have needed a refill during the
// iteration, and both 8-byte loads of the iteration stay inside the filled
// part of the buffer.
constexpr ptrdiff_t FastInputMargin = 32;

// The fast loop. It decodes literals and matches while the input buffer holds
// plenty of bytes and the output stays below the window's stop point, using
// a 64-bit reservoir of its own that is refilled 8 bytes at a time without
// branches: after a refill it holds 56 to 63 bits, and bits above the count
// it claims are either zero or the true next bits of the input, so OR-ing in
// the next load is harmless.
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
static void DecodeFast(TAbDfInBitStream& input, TAbDfOutputWindow& output,
                       const TAbDfDecodeHuffmanTree& literalTree, const TAbDfDecodeHuffmanTree& distanceTree) {
  uint8_t* const entryPos = input.BufPos;
  if (input.BufEnd - entryPos < FastInputMargin) return;
  const uint8_t* const inLimit = input.BufEnd - FastInputMargin;
  const uint32_t entryHold = input.BitHold;
  const int32_t entryHeld = input.HeldBits;

  const uint8_t* ip = entryPos;
  uint64_t bitbuf = entryHold;
  uint32_t bitcount = static_cast<uint32_t>(entryHeld);

  uint8_t* op = output.Current;
  uint8_t* const stop = output.StopPoint();
  const uint8_t* const outStart = output.Buffer;

  if (literalTree.RootBits != LitRoot || distanceTree.RootBits != DistRoot) return;
  const uint32_t* const litTable = literalTree.DecodeTable.data();
  const uint32_t* const distTable = distanceTree.DecodeTable.data();

  while (ip <= inLimit) {
    bitbuf |= LoadLE64(ip) << bitcount;
    ip += (63 - bitcount) >> 3;
    bitcount |= 56;

    uint32_t e = LookupIn<LitRoot>(litTable, bitbuf);
    uint32_t sym = e & 0xFFFF;
    if (sym < 256) {  // a literal (unreached entries carry symbol 0xFFFF)
      // Up to three literals per refill: each takes at most 15 of the 56 bits.
      if (op + 1 >= stop) break;
      *op++ = static_cast<uint8_t>(sym);
      bitbuf >>= (e >> 16) & 0xFF;
      bitcount -= (e >> 16) & 0xFF;
      e = LookupIn<LitRoot>(litTable, bitbuf);
      sym = e & 0xFFFF;
      if (sym < 256) {
        if (op + 1 >= stop) break;
        *op++ = static_cast<uint8_t>(sym);
        bitbuf >>= (e >> 16) & 0xFF;
        bitcount -= (e >> 16) & 0xFF;
        e = LookupIn<LitRoot>(litTable, bitbuf);
        sym = e & 0xFFFF;
        if (sym < 256) {
          if (op + 1 >= stop) break;
          *op++ = static_cast<uint8_t>(sym);
          bitbuf >>= (e >> 16) & 0xFF;
          bitcount -= (e >> 16) & 0xFF;
          continue;
        }
      }
      // Not a literal: most likely a length. A refill adds bits above the
      // ones held and leaves the entry just looked up valid.
      bitbuf |= LoadLE64(ip) << bitcount;
      ip += (63 - bitcount) >> 3;
      bitcount |= 56;
    }
    if (sym - 257 > 28) break;  // end of block, or 286 and above: careful path

    const uint32_t n = (e >> 16) & 0xFF;
    uint32_t length;
    uint32_t used;
    if (!Enhanced && sym == 285) {
      length = 258;
      used = n;
    } else {
      const uint32_t x = e >> 24;
      length = LengthBase[sym - 257] + (static_cast<uint32_t>(bitbuf >> n) & BitMask[x]);
      used = n + x;
      if (Enhanced && used + 29 > bitcount) break;
    }

    const uint64_t distBits = bitbuf >> used;
    e = LookupIn<DistRoot>(distTable, distBits);
    const uint32_t dn = (e >> 16) & 0xFF;
    const uint32_t dsym = e & 0xFFFF;
    if (dn == 0 || (!Enhanced && dsym > 29)) break;
    const uint32_t dx = e >> 24;
    const uint32_t distance = DistanceBase[dsym] + (static_cast<uint32_t>(distBits >> dn) & BitMask[dx]);
    if (distance > static_cast<uint32_t>(op - outStart) || op + length >= stop) break;
    used += dn + dx;
    bitbuf >>= used;
    bitcount -= used;

    // Copy the match. The match ends below the stop point and the window
    // keeps headroom and spare bytes after it, so whole words may run a
    // little past the match's end. With a distance of at least the word
    // size, every word reads only bytes that are already written.
    uint8_t* dst = op;
    const uint8_t* src = op - distance;
    uint8_t* const end = op + length;
    if (distance >= 16) {
      do {
        std::memcpy(dst, src, 16);
        dst += 16;
        src += 16;
      } while (dst < end);
    } else if (distance >= 8) {
      do {
        std::memcpy(dst, src, 8);
        dst += 8;
        src += 8;
      } while (dst < end);
    } else if (distance == 1) {
      std::memset(dst, *src, length);
    } else {
      do {
        *dst++ = *src++;
      } while (dst < end);
    }
    op = end;
  }

  // Bits consumed since entry: the entry reservoir plus the bytes read since,
  // less what is still unconsumed.
  const int64_t consumed = static_cast<int64_t>(entryHeld) + 8 * (ip - entryPos) - bitcount;
  input.SyncFromFast(entryPos, entryHold, entryHeld, consumed);
  output.Current = op;
}

}  // namespace fastloop
