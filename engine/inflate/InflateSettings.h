// The inflater's settings and log: the settings-and-results record that a
// caller hands to Inflate (TAbDeflateHelper) with its option bits, the
// progress callback type, and the optional text log (TAbLogger), which owns
// its file and its buffer. The inflater's exceptions (EAbInflateError,
// EAbInflatePasswordError, EAbInternalInflateError, EAbPartSizedInflate,
// EAbAbortProgress) live with the engine's other exceptions and come in
// through this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/util/Exceptions.h"
#include "platform/Object.h"
#include "platform/Streams.h"

// Told how much of the compressed input has been read, as a percentage that
// may exceed 100 when the input buffer reads ahead past the compressed data.
// May raise EAbAbortProgress to stop the inflation.
using TAbProgressStep = std::function<void(int32_t percent)>;

// OptionFlags bits. Bits 0 to 3 belong to a compressor; the inflater ignores
// them and every bit not named here.
constexpr uint32_t dhEnhancedDeflate = 0x10;   // the data is enhanced deflate (Deflate64)
constexpr uint32_t dhAdler32 = 0x20;           // keep Adler-32 instead of CRC-32
constexpr uint32_t dhCountOnly = 0x40000000;   // count the output, do not write it

// Settings and results of one inflation. Inflate works on its own copy and
// writes back only ConsumedSize and ProducedSize. The record also carries the
// settings of a compressor (the fields named Compressor...), which the
// inflater copies along and never reads.
class TAbDeflateHelper : public TObject {
public:
  TAbDeflateHelper() = default;

  // Takes every field of other except the two results.
  void Assign(const TAbDeflateHelper& other);

  int32_t CompressorEaseOffLength = 8;    // a match this long makes the compressor search less for a longer one
  int32_t CompressorCandidateLimit = 32;  // most earlier places the compressor compares for one match
  uint32_t PasswordCheck = 0xFFFFFFFFu;
  std::string LogFileName;
  int32_t CompressorDeferLimit = 16;      // longest match the compressor holds back to try one byte further on
  TAbProgressStep ProgressCallback;
  uint32_t OptionFlags = 15;
  int64_t OutputLimit = 0;                // > 0: stop after about this many output bytes
  std::string DecryptPassword;            // not empty: traditional ZIP encryption
  int64_t ConsumedSize = 0;               // result: compressed bytes consumed
  int64_t ProducedSize = 0;               // result: bytes produced
  int64_t InputSize = 0;                  // size progress is taken of; -1: the source's size
  int32_t CompressorHistorySize = 32768;  // bytes of earlier data the compressor matches against
  char CompressorEffortLetter = 'n';      // the compressor's effort, 'n' for normal
};

// A buffered text log written to a file of its own (owned). Only the writing
// side does anything: Read gives 0, and Seek only reports the position.
class TAbLogger : public TStream {
public:
  static constexpr int32_t LogBufferSize = 4096;

  // Creates (or empties) the file; raises EFCreateError when it cannot.
  explicit TAbLogger(const std::string& fileName);
  // Writes out what is buffered (errors are swallowed: a log never breaks the
  // work it records), then closes the file.
  ~TAbLogger() override;

  void WriteLine(const std::string& text);
  // Writes the buffered bytes; true when the file took all of them.
  bool FlushLogBuffer();

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

private:
  std::unique_ptr<uint8_t[]> Buffer_;
  int32_t BufferPos_ = 0;
  std::string LineEnd_ = "\r\n";
  std::unique_ptr<TFileStream> File_;
};
