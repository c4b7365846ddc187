#include "engine/inflate/Inflate.h"

#include <bit>
#include <cstring>
#include <exception>
#include <memory>

#include "engine/crypt/DecryptStream.h"
#include "engine/util/Exceptions.h"

namespace {

[[noreturn]] void Fail(const char* text) { throw EAbInternalInflateError(text); }

inline uint64_t LoadLE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

template <int RootBits>
inline uint32_t LookupIn(const uint32_t* table, uint64_t bits) {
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
template <bool Enhanced>
void DecodeFast(TAbDfInBitStream& input, TAbDfOutputWindow& output, const TAbDfDecodeHuffmanTree& literalTree,
                const TAbDfDecodeHuffmanTree& distanceTree) {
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

}  // namespace

bool InflateUseFastLoop = true;

void DecodeData(TAbDfInBitStream& input, TAbDfOutputWindow& output, const TAbDfDecodeHuffmanTree& literalTree,
                const TAbDfDecodeHuffmanTree& distanceTree, bool enhanced) {
  const int32_t literalPreview = literalTree.LongestCode + (enhanced ? 16 : 5);
  const int32_t distancePreview = distanceTree.LongestCode + 14;
  for (;;) {
    if (InflateUseFastLoop) {
      if (enhanced)
        DecodeFast<true>(input, output, literalTree, distanceTree);
      else
        DecodeFast<false>(input, output, literalTree, distanceTree);
    }

    // One symbol the careful way.
    uint32_t v = input.PreviewBits(literalPreview);
    uint32_t e = literalTree.Lookup(v);
    int32_t n = static_cast<int32_t>((e >> 16) & 0xFF);
    if (n == 0) Fail("decoded an invalid literal/length code [DecodeData]");
    const uint32_t symbol = e & 0xFFFF;
    if (symbol == 256) {
      input.DiscardBits(n);
      return;
    }
    if (symbol < 256) {
      output.AppendLiteral(static_cast<uint8_t>(symbol));
      input.DiscardBits(n);
      continue;
    }
    if (symbol > 285) Fail("decoded an invalid length symbol: greater than 285 [DecodeData]");
    int32_t length;
    int32_t x = static_cast<int32_t>(e >> 24);
    if (!enhanced && symbol == 285) {
      length = 258;
      input.DiscardBits(n);
    } else if (x == 0) {
      length = LengthBase[symbol - 257];
      input.DiscardBits(n);
    } else {
      length = LengthBase[symbol - 257] + static_cast<int32_t>((v >> n) & BitMask[x]);
      input.DiscardBits(n + x);
    }

    v = input.PreviewBits(distancePreview);
    e = distanceTree.Lookup(v);
    n = static_cast<int32_t>((e >> 16) & 0xFF);
    if (n == 0) Fail("decoded an invalid distance code [DecodeData]");
    const uint32_t distanceSymbol = e & 0xFFFF;
    if (!enhanced && distanceSymbol > 29) Fail("decoded an invalid distance symbol: greater than 29 [DecodeData]");
    x = static_cast<int32_t>(e >> 24);
    int32_t distance = DistanceBase[distanceSymbol];
    if (x > 0) distance += static_cast<int32_t>((v >> n) & BitMask[x]);
    input.DiscardBits(n + x);
    output.AppendMatch(length, distance);
  }
}

void ReadLitDistCodeLengths(TAbDfInBitStream& input, const TAbDfDecodeHuffmanTree& codeLengthTree,
                            int32_t* lengths, int32_t count) {
  constexpr int32_t LengthsSize = 318;
  for (int32_t i = 0; i < LengthsSize; ++i) lengths[i] = 0;
  const int32_t longest = codeLengthTree.LongestCode;
  int32_t i = 0;
  while (i < count) {
    const uint32_t v = input.PreviewBits(longest + 7);
    const uint32_t e = codeLengthTree.Lookup(v);
    const uint32_t symbol = e & 0xFFFF;
    const int32_t n = static_cast<int32_t>((e >> 16) & 0xFF);
    // Unreached entries (length 0) carry symbol 0xFFFF: test the length first
    // so that they get the length text. Reached entries are always 0 to 18.
    if (n == 0 || n > longest) Fail("decoded a code length out of range {ReadLitDistCodeLengths}");
    if (symbol > 18) Fail("decoded a symbol not between 0 and 18 {ReadLitDistCodeLengths}");
    if (symbol <= 15) {
      lengths[i] = static_cast<int32_t>(symbol);
      ++i;
      input.DiscardBits(n);
    } else if (symbol == 16) {
      if (i == 0) Fail("repeat code with no previous code length {ReadLitDistCodeLengths}");
      const int32_t repeat = static_cast<int32_t>((v >> n) & 3) + 3;
      const int32_t previous = lengths[i - 1];
      for (int32_t j = 0; j < repeat && i + j < LengthsSize; ++j) lengths[i + j] = previous;
      i += repeat;
      input.DiscardBits(n + 2);
    } else if (symbol == 17) {
      i += static_cast<int32_t>((v >> n) & 7) + 3;
      input.DiscardBits(n + 3);
    } else {
      i += static_cast<int32_t>((v >> n) & 127) + 11;
      input.DiscardBits(n + 7);
    }
  }
}

void InflateStoredBlock(TAbDfInBitStream& input, TAbDfOutputWindow& output, TAbLogger*) {
  input.SkipToByteBoundary();
  uint8_t header[4];
  input.ReadBuffer(header, 4);
  int32_t length = header[0] | (header[1] << 8);
  const int32_t notLength = header[2] | (header[3] << 8);
  if (notLength != (~length & 0xFFFF))
    Fail("invalid stored block (length and NOT length do not match) [InflateStoredBlock]");
  if (length == 0) return;
  constexpr int32_t TransferSize = 16384;
  std::unique_ptr<uint8_t[]> transfer(new uint8_t[TransferSize]);
  while (length > 0) {
    const int32_t part = length < TransferSize ? length : TransferSize;
    input.ReadBuffer(transfer.get(), part);
    output.AppendBytes(transfer.get(), part);
    length -= part;
  }
}

void InflateFixedHuffmanBlock(TAbDfInBitStream& input, TAbDfOutputWindow& output, TAbLogger*, bool enhanced) {
  DecodeData(input, output, FixedLiteralTree(), FixedDistanceTree(), enhanced);
}

void InflateDynamicBlock(TAbDfInBitStream& input, TAbDfOutputWindow& output, TAbLogger*, bool enhanced) {
  const int32_t literalCount = static_cast<int32_t>(input.ReadBits(5)) + 257;
  const int32_t distanceCount = static_cast<int32_t>(input.ReadBits(5)) + 1;
  const int32_t codeLengthCount = static_cast<int32_t>(input.ReadBits(4)) + 4;
  if (literalCount > 286) Fail("count of literal codes in dynamic block is greater than 286 [InflateDynamicBlock]");
  if (!enhanced && distanceCount > 30)
    Fail("count of distance codes in dynamic block is greater than 30 [InflateDynamicBlock]");

  int32_t lengths[318];
  for (int32_t i = 0; i < 19; ++i) lengths[i] = 0;
  for (int32_t i = 0; i < codeLengthCount; ++i) lengths[CodeLengthOrder[i]] = static_cast<int32_t>(input.ReadBits(3));

  TAbDfDecodeHuffmanTree codeLengthTree(19, 7, tuDecodeOnly);
  codeLengthTree.LoadCodeLengths(lengths, 0, 19, nullptr, 0, 65535);
  ReadLitDistCodeLengths(input, codeLengthTree, lengths, literalCount + distanceCount);

  TAbDfDecodeHuffmanTree literalTree(286, 15, tuDecodeOnly);
  literalTree.LoadCodeLengths(lengths, 0, literalCount, LengthExtraBits, 31, 257);
  TAbDfDecodeHuffmanTree distanceTree(enhanced ? 32 : 30, 15, tuDecodeOnly);
  distanceTree.LoadCodeLengths(lengths, literalCount, distanceCount, DistanceExtraBits, 32, 0);
  DecodeData(input, output, literalTree, distanceTree, enhanced);
}

uint32_t Inflate(TStream* source, TStream* destination, TAbDeflateHelper* settings) {
  auto helper = std::make_unique<TAbDeflateHelper>();
  if (settings) helper->Assign(*settings);
  const bool countOnly = (helper->OptionFlags & dhCountOnly) != 0;
  const bool enhanced = (helper->OptionFlags & dhEnhancedDeflate) != 0;
  const bool useCrc32 = (helper->OptionFlags & dhAdler32) == 0;

  const int64_t sourceStart = source->Position();
  const int64_t destinationStart = destination->Position();

  std::unique_ptr<TAbLogger> log;
  std::unique_ptr<TAbDfDecryptStream> decrypt;
  std::unique_ptr<TAbDfInBitStream> input;
  std::unique_ptr<TAbDfOutputWindow> output;
  uint32_t result = 0;
  std::exception_ptr failure;

  try {
    try {
      if (helper->ProgressCallback) {
        if (helper->InputSize == -1) helper->InputSize = source->Size();
      } else {
        helper->InputSize = 0;
      }
      if (!helper->LogFileName.empty()) {
        log = std::make_unique<TAbLogger>(helper->LogFileName);
        log->WriteLine("INFLATING STREAM...");
        log->WriteLine("Need to recompile the app with UseLogging turned on");
      }
      TStream* compressed = source;
      if (!helper->DecryptPassword.empty()) {
        decrypt = std::make_unique<TAbDfDecryptStream>(source, helper->PasswordCheck, helper->DecryptPassword);
        if (!decrypt->VerifyHeader()) throw EAbInflatePasswordError();
        compressed = decrypt.get();
      }
      input = std::make_unique<TAbDfInBitStream>(compressed, helper->ProgressCallback,
                                                 static_cast<int32_t>(static_cast<uint32_t>(helper->InputSize)));
      output = std::make_unique<TAbDfOutputWindow>(destination, enhanced, useCrc32,
                                                   static_cast<int32_t>(static_cast<uint32_t>(helper->OutputLimit)),
                                                   countOnly, log.get());
      bool final;
      do {
        final = input->ReadBit();
        switch (input->ReadBits(2)) {
          case 0:
            InflateStoredBlock(*input, *output, log.get());
            break;
          case 1:
            InflateFixedHuffmanBlock(*input, *output, log.get(), enhanced);
            break;
          case 2:
            InflateDynamicBlock(*input, *output, log.get(), enhanced);
            break;
          default:
            Fail("starting new block, but invalid block type [Inflate]");
        }
      } while (!final);
      result = output->FinishChecksum();
      if (countOnly && settings) settings->ProducedSize = output->OutputPosition();
    } catch (const EAbPartSizedInflate&) {
      result = 0;
    } catch (const EAbAbortProgress&) {
      result = 0;
    } catch (const EAbInternalInflateError& e) {
      if (log) log->WriteLine("Internal exception raised: " + e.Message());
      throw EAbInflateError(e.Message());
    }
  } catch (...) {
    failure = std::current_exception();
  }

  // Cleanup, in this order, on every path. The window writes out what is
  // pending and the bit input puts the source back; should either fail, the
  // remaining steps still run and that failure is the one the caller sees.
  std::exception_ptr cleanupFailure;
  helper.reset();
  try {
    if (output) output->Close();
  } catch (...) {
    cleanupFailure = std::current_exception();
  }
  output.reset();
  try {
    if (input) input->Close();
  } catch (...) {
    if (!cleanupFailure) cleanupFailure = std::current_exception();
  }
  input.reset();
  decrypt.reset();
  log.reset();
  if (cleanupFailure) std::rethrow_exception(cleanupFailure);
  if (failure) std::rethrow_exception(failure);

  if (settings) {
    if (!countOnly) settings->ProducedSize = destination->Position() - destinationStart;
    settings->ConsumedSize = source->Position() - sourceStart;
  }
  return result;
}
