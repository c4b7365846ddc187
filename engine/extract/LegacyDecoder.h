// The decoders of the ZIP methods that came before deflate: shrink (method 1),
// reduce with factors 1 to 4 (methods 2 to 5) and implode (method 6). One
// helper decodes one entry: it reads the compressed bytes from the archive
// stream (decrypting them through a TAbZDecoder for an encrypted entry),
// writes the decoded bytes to the destination and returns their CRC-32. The
// streams and the decryptor are borrowed; the helper owns its buffers and
// tables.
//
// This file and LegacyDecoder.cpp hold the part the three decoders share: the
// bit input, the output ring with its flushes, the progress bookkeeping and
// Unpack. The decoders themselves are in Unshrink.cpp, Unreduce.cpp and
// Explode.cpp, and the helpers their loops inline in LegacyBits.h.
//
// Damaged data. The decoders do not judge the data; they stop when the input
// is used up or the expected size is reached, and the caller's CRC-32 check
// rejects a damaged entry. Bits wanted after the last compressed byte read as
// zero. Where damaged data asks for more than a table holds (a follower set of
// more than 32 bytes, more bit lengths than a Shannon-Fano tree has symbols, a
// shrink code size above 13 bits, a shrink string that does not end within the
// expand stack) the decoder stops there as if the input had ended: no table is
// read or written outside its bounds, and Unpack returns the CRC-32 of the
// bytes produced so far, which the caller's check then refuses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/crypt/LegacyDecryptor.h"
#include "platform/Object.h"
#include "platform/Streams.h"

class TAbUnzipHelper : public TObject {
public:
  // (Progress in percent, var Abort)
  using TProgressHook = std::function<void(uint8_t percent, bool& abort)>;

  // Source: the archive stream standing at the entry's data (after the local
  // header); destination: where the decoded bytes go; decryptor: present for
  // an encrypted entry.
  TAbUnzipHelper(TStream* source, TStream* destination, TAbZDecoder* decryptor);
  ~TAbUnzipHelper() override;
  TAbUnzipHelper(const TAbUnzipHelper&) = delete;
  TAbUnzipHelper& operator=(const TAbUnzipHelper&) = delete;

  // Decodes the entry with Routine and returns the CRC-32 of the bytes
  // written. Unreduce and Explode write the destination from position 0,
  // Unshrink from its current position. Raises EAbZipInvalidMethod without a
  // routine (after the password check of an encrypted entry),
  // EAbZipInvalidPassword, EAbReadError when the source ends early,
  // EAbUserAbort when the hook asks to stop.
  uint32_t Unpack();

  // The decoders (Unshrink.cpp, Unreduce.cpp and Explode.cpp), run only by
  // Unpack; the method table (Methods.h) names the one of each method.
  using TDecodeRoutine = void (TAbUnzipHelper::*)();
  void Unshrink();
  void Unreduce();  // the factor is Method - 1
  void Explode();

  // Bits needed to number count followers (1 to 32): at least 1.
  static int FollowerBits(int count);

  // Settings. The sizes are the entry's, in 64 bits (a ZIP64 field may give
  // them); PackedSize counts the 12-byte encryption header.
  int64_t PackedSize;
  int64_t UnpackedSize = 0;
  TDecodeRoutine Routine = nullptr;  // none: the method is refused
  uint8_t Method = 8;
  uint8_t DictionarySizeCode = 0;  // method 6: 1 = 4 KiB, 2 = 8 KiB
  uint8_t TreeCountCode = 0;       // method 6: 3 with a literal tree, else 2
  TProgressHook ProgressHook;
  uint8_t LastPercent = 0;

protected:
  // Told each new whole percentage of the output written while a
  // ProgressHook is set.
  virtual void ReportProgress(uint8_t percent, bool& abort);

private:
  struct TTree;
  struct TShrinkTables;

  // Input and bits. TakeBits is defined in LegacyBits.h, to be inlined into
  // the decoders' loops.
  bool FillInput();
  void Refill();
  inline uint32_t TakeBits(int n);
  void Consumed();

  // Output.
  void AfterOutput();
  void FlushOutput();
  void FinalFlush();
  void ProgressAt(int64_t produced);
  void ProgressFlushAt(int64_t produced);
  uint8_t Percent(int64_t done) const;
  void NextPercentChange(int64_t from);
  void CopySlow(int64_t distance, int32_t length, bool flushBeforeCopy);

  bool BuildTree(TTree& tree, int entries);
  uint8_t DecodeSymbol(const TTree& tree);

  TStream* Source;
  TStream* Destination;
  TAbZDecoder* Decryptor;
  TStream* WorkStream = nullptr;

  uint32_t RunningCrc = 0xFFFFFFFFu;

  // The input block and the bit register: BitBuffer holds BitCount unread
  // bits, least significant first, and zeros above them. A BitCount below 0
  // means that bits past the end of the input were taken.
  std::unique_ptr<uint8_t[]> InputBuffer;
  int32_t InputIndex = 0;
  int32_t InputCount = 0;
  int64_t InputRemaining = 0;
  bool InputEnded = false;
  bool NoMoreInput = false;
  bool SourceFailed = false;
  uint64_t BitBuffer = 0;
  int32_t BitCount = 0;

  // The output ring holds the last 64 KiB produced. Whole 32 KiB halves go to
  // WorkStream as they fill, so everything not yet written plus the 8 KiB
  // that the copies of reduce and implode can reach always stays in it.
  std::unique_ptr<uint8_t[]> OutputRing;
  int64_t Produced = 0;  // bytes decoded so far
  int64_t Flushed = 0;   // bytes handed to WorkStream so far

  // Progress follows the 32 KiB output buffer of a byte-at-a-time decoder:
  // a flush when 32768 bytes have gathered since the last one, when the
  // expected size is reached and, for implode, before every byte copied from
  // earlier output. Only the flush positions matter, so they are tracked
  // without moving any data.
  int64_t NextFlushAt = 0;
  int64_t PercentChangeAt = INT64_MAX;
  int64_t NextEvent = 0;  // min(NextFlushAt, Flushed + 32768)
};
