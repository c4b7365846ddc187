// The inflater's Huffman codes: TAbDfDecodeHuffmanTree turns the code lengths
// of one canonical code into the lookup tables that it owns. Beside it live
// the constant tables of deflate and enhanced deflate (length and distance
// bases and their extra-bit counts) and the two fixed trees, built once when
// the program starts.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Object.h"

// Extra-bit counts of length symbols 257 to 287 (285: 16, its count in
// enhanced deflate; 286 and 287, which no valid stream uses: 99).
extern const uint8_t LengthExtraBits[31];
// Base lengths of symbols 257 to 285 (285: 3, its base in enhanced deflate).
extern const uint16_t LengthBase[29];
// Extra-bit counts and bases of distance symbols 0 to 31 (30 and 31 exist
// only in enhanced deflate).
extern const uint8_t DistanceExtraBits[32];
extern const uint16_t DistanceBase[32];
// The order in which a dynamic block stores the code-length code lengths.
extern const uint8_t CodeLengthOrder[19];

// The fast loop's entry format (see InflateFast.h), a second decode table
// that a tree builds beside its own when LoadCodeLengths is given the entries
// of the symbols in that format. Indexing and the split into a first-level
// table and subtables are the same as in DecodeTable.
//   bits 0-5   the bits to take for the entry: the code and, for a length or
//              a distance, its extra bits too, so that one shift consumes
//              both; in a pointer entry, the index width of its subtable
//   bit 6      pointer entry: bits 16-31 give the subtable's start
//   bit 7      leave for the careful path: end of block, a symbol that is
//              invalid in this mode, or an entry that no code reaches
//   bits 8-11  the code length alone, where the extra bits begin (0 in an
//              entry that no code reaches)
//   bits 16-30 the literal byte, the base length or the base distance
//              (a distance base uses bit 31 too); in an entry for the
//              careful path, the symbol
//   bit 31     literal (in the literal/length table only)
// Bits 0-5 may be used as a shift count as they are: every count is below 64.
// The careful path decodes from the same table, so an entry carries all
// that either path needs: the careful path tells end of block from an
// invalid symbol by the symbol, and an unreached entry by its length 0.
namespace fastentry {
constexpr uint32_t TakeMask = 0x3F;
constexpr uint32_t PointerFlag = 0x40;
constexpr uint32_t CarefulFlag = 0x80;
constexpr int CodeLengthShift = 8;
constexpr uint32_t CodeLengthMask = 0xF;
constexpr uint32_t LiteralFlag = 0x80000000u;
}  // namespace fastentry

// The fast-format entries of the literal/length symbols 0 to 287 and of the
// distance symbols 0 to 31, less the code length (which the table builder
// adds to bits 0-5 and 8-11). One set per mode: symbol 285 is length 258 in
// deflate and base 3 with 16 extra bits in enhanced deflate, and distance
// symbols 30 and 31 exist only in enhanced deflate.
const uint32_t* FastLiteralSymbols(bool enhanced);
const uint32_t* FastDistanceSymbols(bool enhanced);

// tuFastDecodeOnly: a tree that is decoded through FastTable alone (the
// literal/length and distance trees of a dynamic block); DecodeTable stays
// empty, and so does EncodeTable.
enum TAbHuffmanTreeUsage : uint8_t { tuEncodeOnly = 0, tuDecodeOnly = 1, tuBoth = 2, tuFastDecodeOnly = 3 };

// Decode entries are 32 bits: symbol in bits 0-15, code length in bits 16-23,
// extra-bit count in bits 24-31. An entry with code length 0 is one that no
// code reaches (an incomplete code, or a tree without codes): decoders must
// reject it. Such entries are UnreachedEntry, whose symbol 0xFFFF lies
// outside every alphabet, so a test for literals or length symbols alone
// already turns them away. The table is indexed by the next bits of the
// input, first bit in bit 0. Codes no longer than RootBits are found with one
// read; longer codes go through a second-level table: the root entry then has
// bit 31 set, the second table's start in bits 0-15 and its index width in
// bits 16-23. Lookup hides that; the fast loop (InflateFast.h) does the same
// two steps inline.
class TAbDfDecodeHuffmanTree : public TObject {
public:
  // Width of the first-level table: fixed per kind of tree, so that the fast
  // loop can index with constant masks. Codes up to this many bits take one
  // read; 10 bits keep a literal/length table at 4 KiB, well inside the
  // first-level cache, while nearly all codes of real data fit.
  static constexpr int32_t LiteralRootBits = 10;   // alphabets of 256 symbols and more
  static constexpr int32_t DistanceRootBits = 8;   // distance alphabets
  static constexpr int32_t CodeLengthRootBits = 7; // the code-length code (never longer)
  static constexpr uint32_t SubTableFlag = 0x80000000u;
  static constexpr uint32_t UnreachedEntry = 0x0000FFFFu;

  TAbDfDecodeHuffmanTree(int32_t alphabetSize, int32_t lengthLimit, TAbHuffmanTreeUsage usage);

  // Builds the tables from lengths[first] .. lengths[first + count - 1], in
  // three steps: the lengths are counted and checked, then the encoder's
  // table is filled (for tuEncodeOnly and tuBoth), then the decoder's
  // table is built (unless it is tuEncodeOnly).
  // extraBits[s - firstExtraSymbol] is the extra-bit count of symbol s when
  // s >= firstExtraSymbol (extraCount entries). An over-subscribed set of
  // lengths raises EAbInternalInflateError.
  // fastSymbols, when given (count entries at least), makes the decoder's
  // step build FastTable too, or instead for tuFastDecodeOnly.
  void LoadCodeLengths(const int32_t* lengths, int32_t first, int32_t count, const uint8_t* extraBits,
                       int32_t extraCount, int32_t firstExtraSymbol, const uint32_t* fastSymbols = nullptr);

  // The entry for the code at the start of bits (at least LongestCode valid
  // bits, first bit in bit 0; bits above them are ignored). Not for a tree
  // of usage tuFastDecodeOnly.
  uint32_t Lookup(uint32_t bits) const {
    uint32_t e = DecodeTable[bits & RootMask];
    if (e & SubTableFlag)
      e = DecodeTable[(e & 0xFFFF) + ((bits >> RootBits) & ((1u << ((e >> 16) & 0xFF)) - 1))];
    return e;
  }

  // The same from FastTable (which must have been built), in its format.
  uint32_t FastEntry(uint32_t bits) const {
    uint32_t e = FastTable[bits & RootMask];
    if (e & fastentry::PointerFlag)
      e = FastTable[(e >> 16) + ((bits >> RootBits) & ((1u << (e & fastentry::TakeMask)) - 1))];
    return e;
  }

  int32_t AlphabetSize;
  std::vector<uint32_t> DecodeTable;
  int32_t LengthLimit;
  std::vector<uint32_t> EncodeTable;  // for a compressor; nothing here reads it
  std::vector<uint32_t> FastTable;    // in the fast loop's format; empty unless asked for
  int32_t LongestCode = 0;
  TAbHuffmanTreeUsage Usage;
  int32_t RootBits;                   // index width of the first-level table
  uint32_t RootMask = 0;
};

// Shared fixed-code trees of deflate, built when the program starts. Their
// fast tables are those of deflate; the trees for a mode carry that mode's
// fast tables.
const TAbDfDecodeHuffmanTree& FixedLiteralTree();
const TAbDfDecodeHuffmanTree& FixedDistanceTree();
const TAbDfDecodeHuffmanTree& FixedLiteralTree(bool enhanced);
const TAbDfDecodeHuffmanTree& FixedDistanceTree(bool enhanced);
