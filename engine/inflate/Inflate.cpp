#include "engine/inflate/Inflate.h"

#include <exception>
#include <memory>
#include <utility>

#include "engine/crypt/DecryptStream.h"
#include "engine/inflate/InflateFast.h"
#include "engine/util/Exceptions.h"
#include "engine/util/LittleEndian.h"

namespace {

[[noreturn]] void Fail(const char* text) { throw EAbInternalInflateError(text); }

// The first failure among the cleanup steps of one inflation. Every step runs
// whatever the steps before it did; the first failure is kept to be raised
// once they have all run.
class TFirstCleanupFailure {
public:
  template <class Step>
  void Run(Step& step) noexcept {
    try {
      step();
    } catch (...) {
      if (!First_) First_ = std::current_exception();
    }
  }
  void RaiseIfAny() const {
    if (First_) std::rethrow_exception(First_);
  }

private:
  std::exception_ptr First_;
};

// One cleanup step, run when the scope that declares it ends, however it
// ends. Its failure goes to failures instead of out of the destructor, so the
// steps declared before it still run, even while an exception is on its way.
template <class Step>
class TCleanupStep {
public:
  TCleanupStep(TFirstCleanupFailure& failures, Step step) : Failures_(failures), Step_(std::move(step)) {}
  ~TCleanupStep() { Failures_.Run(Step_); }
  TCleanupStep(const TCleanupStep&) = delete;
  TCleanupStep& operator=(const TCleanupStep&) = delete;

private:
  TFirstCleanupFailure& Failures_;
  Step Step_;
};

}  // namespace

void DecodeData(TAbDfInBitStream& input, TAbDfOutputWindow& output, const TAbDfDecodeHuffmanTree& literalTree,
                const TAbDfDecodeHuffmanTree& distanceTree, bool enhanced) {
  const int32_t literalPreview = literalTree.LongestCode + (enhanced ? 16 : 5);
  const int32_t distancePreview = distanceTree.LongestCode + 14;
  const bool fast = InflateUseFastLoop && fastloop::CanDecodeFast(literalTree, distanceTree);
  for (;;) {
    if (fast) {
      if (enhanced)
        fastloop::DecodeFast<true>(input, output, literalTree.FastTable.data(), distanceTree.FastTable.data());
      else
        fastloop::DecodeFast<false>(input, output, literalTree.FastTable.data(), distanceTree.FastTable.data());
    }

    // One symbol the careful way, from the same tables as the fast loop
    // (see fastentry in HuffmanTable.h): a code length of 0 is an entry that
    // no code reaches, and an entry for the careful path names its symbol.
    uint32_t v = input.PreviewBits(literalPreview);
    uint32_t e = literalTree.FastEntry(v);
    int32_t n = static_cast<int32_t>((e >> fastentry::CodeLengthShift) & fastentry::CodeLengthMask);
    if (n == 0) Fail("decoded an invalid literal/length code [DecodeData]");
    if (e & fastentry::CarefulFlag) {
      if ((e >> 16) == 256) {
        input.DiscardBits(n);
        return;
      }
      Fail("decoded an invalid length symbol: greater than 285 [DecodeData]");
    }
    if (e & fastentry::LiteralFlag) {
      output.AppendLiteral(static_cast<uint8_t>(e >> 16));
      input.DiscardBits(n);
      continue;
    }
    // A length: its base, and its extra bits after the code (none for symbol
    // 285 in deflate, whose length is 258).
    int32_t x = static_cast<int32_t>(e & fastentry::TakeMask) - n;
    const int32_t length = static_cast<int32_t>(e >> 16) + static_cast<int32_t>((v >> n) & BitMask[x]);
    input.DiscardBits(n + x);

    v = input.PreviewBits(distancePreview);
    e = distanceTree.FastEntry(v);
    n = static_cast<int32_t>((e >> fastentry::CodeLengthShift) & fastentry::CodeLengthMask);
    if (n == 0) Fail("decoded an invalid distance code [DecodeData]");
    if (e & fastentry::CarefulFlag) Fail("decoded an invalid distance symbol: greater than 29 [DecodeData]");
    x = static_cast<int32_t>(e & fastentry::TakeMask) - n;
    const int32_t distance = static_cast<int32_t>(e >> 16) + static_cast<int32_t>((v >> n) & BitMask[x]);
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

void InflateStoredBlock(TAbDfInBitStream& input, TAbDfOutputWindow& output) {
  input.SkipToByteBoundary();
  uint8_t header[4];
  input.ReadBuffer(header, 4);
  int32_t length = LoadLE16(header);
  const int32_t notLength = LoadLE16(header + 2);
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

void InflateFixedHuffmanBlock(TAbDfInBitStream& input, TAbDfOutputWindow& output, bool enhanced) {
  DecodeData(input, output, FixedLiteralTree(enhanced), FixedDistanceTree(enhanced), enhanced);
}

void InflateDynamicBlock(TAbDfInBitStream& input, TAbDfOutputWindow& output, bool enhanced) {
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

  TAbDfDecodeHuffmanTree literalTree(286, 15, tuFastDecodeOnly);
  literalTree.LoadCodeLengths(lengths, 0, literalCount, LengthExtraBits, 31, 257, FastLiteralSymbols(enhanced));
  TAbDfDecodeHuffmanTree distanceTree(enhanced ? 32 : 30, 15, tuFastDecodeOnly);
  distanceTree.LoadCodeLengths(lengths, literalCount, distanceCount, DistanceExtraBits, 32, 0,
                               FastDistanceSymbols(enhanced));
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

  uint32_t result = 0;
  TFirstCleanupFailure cleanup;
  try {
    // The parts of one inflation, and the guards that clean up after them on
    // every path, in the reverse order of their declaration: our copy of the
    // settings goes first; then the window writes out what is pending and
    // goes; then the bit input puts the source back and goes; then the
    // decrypting stream and the log. Should the window or the bit input fail
    // to close, the later steps still run.
    std::unique_ptr<TAbLogger> log;
    std::unique_ptr<TAbDfDecryptStream> decrypt;
    std::unique_ptr<TAbDfInBitStream> input;
    const TCleanupStep closeInput(cleanup, [&] {
      if (input) input->Close();
    });
    std::unique_ptr<TAbDfOutputWindow> output;
    const TCleanupStep closeOutput(cleanup, [&] {
      if (output) output->Close();
    });
    const TCleanupStep dropSettings(cleanup, [&] { helper.reset(); });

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
      input = std::make_unique<TAbDfInBitStream>(compressed, helper->ProgressCallback, helper->InputSize);
      output = std::make_unique<TAbDfOutputWindow>(destination, enhanced, useCrc32,
                                                   static_cast<int32_t>(static_cast<uint32_t>(helper->OutputLimit)),
                                                   countOnly);
      bool final;
      do {
        final = input->ReadBit();
        switch (input->ReadBits(2)) {
          case 0:
            InflateStoredBlock(*input, *output);
            break;
          case 1:
            InflateFixedHuffmanBlock(*input, *output, enhanced);
            break;
          case 2:
            InflateDynamicBlock(*input, *output, enhanced);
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
    // The guards have run. A failure of theirs is the one the caller sees,
    // in place of the failure of the decoding.
    cleanup.RaiseIfAny();
    throw;
  }
  cleanup.RaiseIfAny();

  if (settings) {
    if (!countOnly) settings->ProducedSize = destination->Position() - destinationStart;
    settings->ConsumedSize = source->Position() - sourceStart;
  }
  return result;
}
