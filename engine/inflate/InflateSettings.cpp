/*
 * Copies inflation settings from one record to another and buffers a text log in front of its
 * file. Log text gathers in a fixed buffer that goes to the file when more text needs the room,
 * when a caller flushes, or on destruction. Bytes the file does not take stay buffered in order,
 * so a later flush can retry them.
 */
#include "engine/inflate/InflateSettings.h"

#include <algorithm>
#include <cstring>

// ConsumedSize and ProducedSize keep their old values here; a newly added setting needs its own
// line.
void TAbDeflateHelper::Assign(const TAbDeflateHelper& other) {
  CompressorEaseOffLength = other.CompressorEaseOffLength;
  CompressorCandidateLimit = other.CompressorCandidateLimit;
  PasswordCheck = other.PasswordCheck;
  LogFileName = other.LogFileName;
  CompressorDeferLimit = other.CompressorDeferLimit;
  ProgressCallback = other.ProgressCallback;
  OptionFlags = other.OptionFlags;
  OutputLimit = other.OutputLimit;
  DecryptPassword = other.DecryptPassword;
  InputSize = other.InputSize;
  CompressorHistorySize = other.CompressorHistorySize;
  CompressorEffortLetter = other.CompressorEffortLetter;
}

// ---- TAbLogger ----------------------------------------------------------------

TAbLogger::TAbLogger(const std::string& fileName)
    : Buffer_(new uint8_t[LogBufferSize]), File_(std::make_unique<TFileStream>(fileName, fmCreate)) {}

TAbLogger::~TAbLogger() {
  try {
    if (BufferPos_ > 0) FlushLogBuffer();
  } catch (...) {
    // A log that cannot be written loses its tail; the inflation it records
    // has already ended one way or the other.
  }
}

bool TAbLogger::FlushLogBuffer() {
  const int32_t written = File_->Write(Buffer_.get(), BufferPos_);
  if (written >= BufferPos_) {
    BufferPos_ = 0;
    return true;
  }
  // After a short write the unwritten tail moves to the front: with 4096 buffered and 1000 taken,
  // 3096 remain and the result is false.
  if (written > 0) {
    std::memmove(Buffer_.get(), Buffer_.get() + written, static_cast<size_t>(BufferPos_ - written));
    BufferPos_ -= written;
  }
  return false;
}

int32_t TAbLogger::Write(const void* buffer, int32_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (count <= 0) return 0;
  // The loop below can return with the buffer exactly full, so room is made first.
  if (BufferPos_ >= LogBufferSize && !FlushLogBuffer()) return 0;
  int32_t taken = 0;
  for (;;) {
    const int32_t part = std::min(count - taken, LogBufferSize - BufferPos_);
    std::memcpy(Buffer_.get() + BufferPos_, in + taken, static_cast<size_t>(part));
    BufferPos_ += part;
    taken += part;
    // 5000 bytes into an empty buffer: 4096 are copied and flushed, then 904 stay buffered. A
    // failed flush ends the loop with a short count.
    if (taken >= count || !FlushLogBuffer()) break;
  }
  return taken;
}

void TAbLogger::WriteLine(const std::string& text) {
  if (!text.empty()) Write(text.data(), static_cast<int32_t>(text.size()));
  Write(LineEnd_.data(), static_cast<int32_t>(LineEnd_.size()));
}

int32_t TAbLogger::Read(void*, int32_t) { return 0; }

int64_t TAbLogger::Seek(int64_t offset, TSeekOrigin origin) {
  // Buffered bytes count as already written.
  if (offset == 0 && (origin == TSeekOrigin::soCurrent || origin == TSeekOrigin::soEnd))
    return File_->Seek(0, TSeekOrigin::soCurrent) + BufferPos_;
  return 0;
}
