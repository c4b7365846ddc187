#include "engine/inflate/HuffmanTable.h"

#include <array>
#include <cstring>

#include "engine/util/Exceptions.h"

const uint8_t LengthExtraBits[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                     3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16, 99, 99};
const uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
const uint8_t DistanceExtraBits[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                       7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
const uint16_t DistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                   49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                   2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
const uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

namespace {

struct TFastSymbols {
  std::array<uint32_t, 288> Literal{};
  std::array<uint32_t, 32> Distance{};
};

TFastSymbols MakeFastSymbols(bool enhanced) {
  using namespace fastentry;
  TFastSymbols t;
  for (uint32_t s = 0; s < 256; ++s) t.Literal[s] = LiteralFlag | (s << 16);
  t.Literal[256] = CarefulFlag | (256u << 16);
  for (uint32_t s = 257; s < 286; ++s)
    t.Literal[s] = (static_cast<uint32_t>(LengthBase[s - 257]) << 16) | LengthExtraBits[s - 257];
  if (!enhanced) t.Literal[285] = 258u << 16;
  t.Literal[286] = CarefulFlag | (286u << 16);
  t.Literal[287] = CarefulFlag | (287u << 16);
  for (uint32_t s = 0; s < 32; ++s)
    t.Distance[s] = (static_cast<uint32_t>(DistanceBase[s]) << 16) | DistanceExtraBits[s];
  if (!enhanced) {
    t.Distance[30] = CarefulFlag | (30u << 16);
    t.Distance[31] = CarefulFlag | (31u << 16);
  }
  return t;
}

const TFastSymbols& FastSymbols(bool enhanced) {
  static const TFastSymbols deflate = MakeFastSymbols(false);
  static const TFastSymbols enhancedDeflate = MakeFastSymbols(true);
  return enhanced ? enhancedDeflate : deflate;
}

// Each byte value with its 8 bits in reverse order.
constexpr std::array<uint8_t, 256> BitReversal = [] {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int r = 0;
    for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
    table[static_cast<size_t>(b)] = static_cast<uint8_t>(r);
  }
  return table;
}();

// The low length bits of code in reverse order: the code as it arrives in
// the stream, first bit in bit 0.
inline uint32_t ReverseBits(uint32_t code, int32_t length) {
  const uint32_t reversed16 = (static_cast<uint32_t>(BitReversal[code & 0xFF]) << 8) | BitReversal[(code >> 8) & 0xFF];
  return reversed16 >> (16 - length);
}

// The extra-bit count that goes into the entry of symbol s:
// Counts[s - FirstSymbol] from FirstSymbol on (Count entries), 0 elsewhere.
struct TExtraBitCounts {
  const uint8_t* Counts;
  int32_t Count;
  int32_t FirstSymbol;
  uint32_t Of(int32_t s) const {
    const int32_t i = s - FirstSymbol;
    return (s >= FirstSymbol && i < Count) ? Counts[i] : 0;
  }
};

// How many codes there are of each length 1 to 15 (element 0 is 0), after
// checking that every length is in range and that the lengths do not ask for
// more codes than there is room for. Sets longestCode on the way.
std::array<int32_t, 16> CountCodeLengths(const int32_t* lengths, int32_t count, int32_t lengthLimit,
                                         int32_t& longestCode) {
  // Two sets of counts, for even and odd symbols, so that neighbours of the
  // same length do not wait for each other's count; added up afterwards.
  const uint32_t longestAllowed = static_cast<uint32_t>(lengthLimit < 15 ? lengthLimit : 15);
  std::array<int32_t, 16> lengthCount{};
  std::array<int32_t, 16> oddCount{};
  uint32_t longest = 0;
  for (int32_t s = 0; s < count; ++s) {
    const uint32_t len = static_cast<uint32_t>(lengths[s]);  // a negative length becomes too long
    if (len > longestAllowed) throw EAbInternalInflateError("code length out of range [LoadCodeLengths]");
    if (len > longest) longest = len;
    ++((s & 1) ? oddCount : lengthCount)[len];
  }
  for (int32_t len = 1; len <= 15; ++len) lengthCount[len] += oddCount[len];
  lengthCount[0] = 0;
  longestCode = static_cast<int32_t>(longest);

  // More codes of some length than the lengths before leave room for would
  // give codes too wide for their length.
  int32_t left = 1;
  for (int32_t len = 1; len <= 15; ++len) {
    left = left * 2 - lengthCount[len];
    if (left < 0) throw EAbInternalInflateError("over-subscribed set of code lengths [LoadCodeLengths]");
  }
  return lengthCount;
}

// The encoder's table: for each symbol its code as it goes into the stream
// (first bit in bit 0) in bits 0-15, its code length in bits 16-23 and its
// extra-bit count in bits 24-31; 0xFFFFFFFF for a symbol without a code.
void FillEncodeTable(std::vector<uint32_t>& encodeTable, int32_t alphabetSize, const int32_t* lengths,
                     int32_t count, const std::array<int32_t, 16>& lengthCount, const TExtraBitCounts& extra) {
  // First code of each length (canonical codes, shorter codes first).
  uint32_t nextCode[16] = {};
  uint32_t code = 0;
  for (int32_t len = 1; len <= 15; ++len) {
    code = (code + static_cast<uint32_t>(lengthCount[len - 1])) << 1;
    nextCode[len] = code;
  }
  for (int32_t s = 0; s < count && s < alphabetSize; ++s) {
    const int32_t len = lengths[s];
    if (len == 0) {
      encodeTable[static_cast<size_t>(s)] = 0xFFFFFFFFu;
      continue;
    }
    const uint32_t r = ReverseBits(nextCode[len]++, len);
    encodeTable[static_cast<size_t>(s)] = (extra.Of(s) << 24) | (static_cast<uint32_t>(len) << 16) | r;
  }
}

// The walk that fills the decoder's table (Slow), the fast loop's table
// (Fast) or both, with the same layout.
template <bool Slow, bool Fast>
void BuildTables(TAbDfDecodeHuffmanTree& tree, const int32_t* lengths, int32_t count,
                 const std::array<int32_t, 16>& lengthCount, const TExtraBitCounts& extra,
                 const uint32_t* fastSymbols) {
  const int32_t rootBits = tree.RootBits;
  const uint32_t rootMask = tree.RootMask;
  std::vector<uint32_t>& table = tree.DecodeTable;
  std::vector<uint32_t>& fastTable = tree.FastTable;

  // Symbols in canonical order: by code length, then by symbol. Every
  // alphabet of deflate fits the array on the stack.
  int32_t offset[17] = {};
  for (int32_t len = 1; len <= 15; ++len) offset[len + 1] = offset[len] + lengthCount[len];
  const int32_t codeCount = offset[16];
  uint16_t sortedOnStack[288];
  std::vector<uint16_t> sortedOnHeap;
  uint16_t* sorted = sortedOnStack;
  if (codeCount > 288) {
    sortedOnHeap.resize(static_cast<size_t>(codeCount));
    sorted = sortedOnHeap.data();
  }
  for (int32_t s = 0; s < count; ++s) {
    const int32_t len = lengths[s];
    if (len != 0) sorted[offset[len]++] = static_cast<uint16_t>(s);
  }

  // Room for the second-level tables of any complete code, so that they are
  // added without moving the table.
  const size_t rootSize = size_t{1} << rootBits;
  const size_t reserve = rootSize + (rootBits >= TAbDfDecodeHuffmanTree::LiteralRootBits ? 512 : 1024);
  if constexpr (Slow) {
    table.reserve(reserve);
    table.resize(rootSize);
  }
  if constexpr (Fast) {
    fastTable.reserve(reserve);
    fastTable.resize(rootSize);
  }

  // The entries of symbol s with a code of len bits. The fast entry is the
  // symbol's own plus the code length where the bits to take and the code
  // length go (for a symbol left to the careful path too, which reads the
  // length there).
  const auto entryOf = [&](uint16_t s, int32_t len) {
    return (extra.Of(s) << 24) | (static_cast<uint32_t>(len) << 16) | s;
  };
  const auto fastEntryOf = [&](uint16_t s, int32_t len) {
    return fastSymbols[s] + static_cast<uint32_t>(len) + (static_cast<uint32_t>(len) << fastentry::CodeLengthShift);
  };

  // Codes of up to RootBits bits, shortest first, in canonical order. Before
  // the codes of length len are placed, the first 2^(len - 1) entries hold
  // all the shorter codes; as the next bit does not matter to them, the
  // same entries repeat in the next 2^(len - 1). Entries no code reaches
  // keep the first entry's value from the start.
  uint32_t* const slowRoot = Slow ? table.data() : nullptr;
  uint32_t* const fastRoot = Fast ? fastTable.data() : nullptr;
  if constexpr (Slow) slowRoot[0] = TAbDfDecodeHuffmanTree::UnreachedEntry;
  if constexpr (Fast) fastRoot[0] = fastentry::CarefulFlag;
  size_t filled = 1;
  uint32_t canon = 0;  // the next canonical code
  int32_t k = 0;       // its index in sorted
  for (int32_t len = 1; len <= rootBits; ++len) {
    if constexpr (Slow) std::memcpy(slowRoot + filled, slowRoot, filled * sizeof(uint32_t));
    if constexpr (Fast) std::memcpy(fastRoot + filled, fastRoot, filled * sizeof(uint32_t));
    filled *= 2;
    for (int32_t n = lengthCount[len]; n > 0; --n, ++k, ++canon) {
      const uint16_t s = sorted[k];
      const uint32_t r = ReverseBits(canon, len);
      if constexpr (Slow) slowRoot[r] = entryOf(s, len);
      if constexpr (Fast) fastRoot[r] = fastEntryOf(s, len);
    }
    canon <<= 1;
  }

  // Longer codes. Those that share their first RootBits bits are
  // consecutive, so each group gets one second-level table, sized so that
  // every code of the group fits (see below).
  int32_t remaining[16];
  for (int i = 0; i < 16; ++i) remaining[i] = lengthCount[i];
  uint32_t groupPrefix = 0xFFFFFFFFu;
  uint32_t groupStart = 0;
  int32_t groupBits = 0;
  for (int32_t len = rootBits + 1; len <= 15; ++len) {
    for (int32_t n = lengthCount[len]; n > 0; --n, ++k, ++canon) {
      const uint16_t s = sorted[k];
      const uint32_t r = ReverseBits(canon, len);
      const uint32_t prefix = r & rootMask;
      if (prefix != groupPrefix) {
        // Smallest width that holds the codes of this group: the remaining
        // codes of lengths len .. RootBits + width fill the group's space, or
        // the width reaches the longest code.
        int32_t width = len - rootBits;
        int32_t room = 1 << width;
        while (width + rootBits < tree.LongestCode) {
          room -= remaining[width + rootBits];
          if (room <= 0) break;
          ++width;
          room <<= 1;
        }
        groupPrefix = prefix;
        groupBits = width;
        groupStart = static_cast<uint32_t>(Slow ? table.size() : fastTable.size());
        if (groupStart + (1u << width) > 0xFFFFu)
          throw EAbInternalInflateError("code table too large [LoadCodeLengths]");
        if constexpr (Slow) {
          table.resize(groupStart + (size_t{1} << width), TAbDfDecodeHuffmanTree::UnreachedEntry);
          table[prefix] = TAbDfDecodeHuffmanTree::SubTableFlag | (static_cast<uint32_t>(width) << 16) | groupStart;
        }
        if constexpr (Fast) {
          fastTable.resize(groupStart + (size_t{1} << width), fastentry::CarefulFlag);
          fastTable[prefix] = (groupStart << 16) | fastentry::PointerFlag | static_cast<uint32_t>(width);
        }
      }
      const int32_t subLen = len - rootBits;
      if (subLen > groupBits) throw EAbInternalInflateError("code table inconsistent [LoadCodeLengths]");
      for (uint32_t i = r >> rootBits; i < (1u << groupBits); i += (1u << subLen)) {
        if constexpr (Slow) table[groupStart + i] = entryOf(s, len);
        if constexpr (Fast) fastTable[groupStart + i] = fastEntryOf(s, len);
      }
      --remaining[len];
    }
    canon <<= 1;
  }
}

// The decoder's table (see HuffmanTable.h): the first-level table, indexed by
// the next RootBits bits of the input, and a second-level table for each
// group of longer codes that share their first RootBits bits.
// When fastSymbols is given, the same walk fills the tree's FastTable with
// the same layout, entry for entry, in the fast loop's format; a tree of
// usage tuFastDecodeOnly gets that table alone.
void BuildDecodeTable(TAbDfDecodeHuffmanTree& tree, const int32_t* lengths, int32_t count,
                      const std::array<int32_t, 16>& lengthCount, const TExtraBitCounts& extra,
                      const uint32_t* fastSymbols) {
  if (fastSymbols && tree.Usage == tuFastDecodeOnly) {
    tree.DecodeTable.clear();
    BuildTables<false, true>(tree, lengths, count, lengthCount, extra, fastSymbols);
  } else if (fastSymbols) {
    BuildTables<true, true>(tree, lengths, count, lengthCount, extra, fastSymbols);
  } else {
    tree.FastTable.clear();
    BuildTables<true, false>(tree, lengths, count, lengthCount, extra, nullptr);
  }
}

}  // namespace

TAbDfDecodeHuffmanTree::TAbDfDecodeHuffmanTree(int32_t alphabetSize, int32_t lengthLimit,
                                               TAbHuffmanTreeUsage usage)
    : AlphabetSize(alphabetSize), LengthLimit(lengthLimit), Usage(usage) {
  RootBits = alphabetSize >= 256 ? LiteralRootBits : alphabetSize > 19 ? DistanceRootBits : CodeLengthRootBits;
  RootMask = (1u << RootBits) - 1;
  if (usage == tuEncodeOnly || usage == tuBoth) EncodeTable.assign(static_cast<size_t>(alphabetSize), 0);
}

void TAbDfDecodeHuffmanTree::LoadCodeLengths(const int32_t* lengths, int32_t first, int32_t count,
                                             const uint8_t* extraBits, int32_t extraCount,
                                             int32_t firstExtraSymbol, const uint32_t* fastSymbols) {
  const int32_t* const treeLengths = lengths + first;
  const std::array<int32_t, 16> lengthCount = CountCodeLengths(treeLengths, count, LengthLimit, LongestCode);
  const TExtraBitCounts extra{extraBits, extraCount, firstExtraSymbol};
  if (Usage == tuEncodeOnly || Usage == tuBoth)
    FillEncodeTable(EncodeTable, AlphabetSize, treeLengths, count, lengthCount, extra);
  if (Usage != tuEncodeOnly) BuildDecodeTable(*this, treeLengths, count, lengthCount, extra, fastSymbols);
}

namespace {

// The fixed trees of each mode; index 0 is deflate, 1 enhanced deflate.
// They differ only in their fast tables.
struct FixedTrees {
  TAbDfDecodeHuffmanTree Literal[2] = {{288, 15, tuBoth}, {288, 15, tuBoth}};
  TAbDfDecodeHuffmanTree Distance[2] = {{32, 15, tuBoth}, {32, 15, tuBoth}};
  FixedTrees() {
    int32_t lengths[288];
    for (int i = 0; i < 144; ++i) lengths[i] = 8;
    for (int i = 144; i < 256; ++i) lengths[i] = 9;
    for (int i = 256; i < 280; ++i) lengths[i] = 7;
    for (int i = 280; i < 288; ++i) lengths[i] = 8;
    for (int mode = 0; mode < 2; ++mode)
      Literal[mode].LoadCodeLengths(lengths, 0, 288, LengthExtraBits, 31, 257, FastLiteralSymbols(mode == 1));
    for (int i = 0; i < 32; ++i) lengths[i] = 5;
    for (int mode = 0; mode < 2; ++mode)
      Distance[mode].LoadCodeLengths(lengths, 0, 32, DistanceExtraBits, 32, 0, FastDistanceSymbols(mode == 1));
  }
};

const FixedTrees& Fixed() {
  static const FixedTrees trees;
  return trees;
}

// Build the fixed trees when the program starts, not on first use.
[[maybe_unused]] const FixedTrees& BuiltAtStartUp = Fixed();

}  // namespace

const TAbDfDecodeHuffmanTree& FixedLiteralTree() { return Fixed().Literal[0]; }
const TAbDfDecodeHuffmanTree& FixedDistanceTree() { return Fixed().Distance[0]; }
const TAbDfDecodeHuffmanTree& FixedLiteralTree(bool enhanced) { return Fixed().Literal[enhanced ? 1 : 0]; }
const TAbDfDecodeHuffmanTree& FixedDistanceTree(bool enhanced) { return Fixed().Distance[enhanced ? 1 : 0]; }
const uint32_t* FastLiteralSymbols(bool enhanced) { return FastSymbols(enhanced).Literal.data(); }
const uint32_t* FastDistanceSymbols(bool enhanced) { return FastSymbols(enhanced).Distance.data(); }
