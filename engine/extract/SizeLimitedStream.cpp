/*
 * Forwards reads, writes and seeks to another stream while following its position, so that each
 * write can be checked against a limit counted from where that stream stood at construction.
 */
#include "engine/extract/SizeLimitedStream.h"

#include "engine/util/Exceptions.h"

TAbSizeLimitedStream::TAbSizeLimitedStream(TStream& destination, int64_t limit)
    : Destination_(destination),
      Start_(destination.Position()),
      Limit_(Start_ + limit),
      Position_(Start_),
      HighWater_(Start_) {}

int32_t TAbSizeLimitedStream::Read(void* buffer, int32_t count) {
  const int32_t got = Destination_.Read(buffer, count);
  if (got > 0) Position_ += got;
  return got;
}

int32_t TAbSizeLimitedStream::Write(const void* buffer, int32_t count) {
  // The end position counts, not the total written, so rewriting after a seek back is allowed:
  // with a start of 100 and a limit of 50, ten bytes fit at 140, eleven do not.
  if (count > 0 && Position_ + count > Limit_) throw EAbSizeMismatch();
  const int32_t put = Destination_.Write(buffer, count);
  if (put > 0) {
    Position_ += put;
    if (Position_ > HighWater_) HighWater_ = Position_;
  }
  return put;
}

int64_t TAbSizeLimitedStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Asking for the position is the common case; it needs no call.
  if (origin == TSeekOrigin::soCurrent && offset == 0) return Position_;
  const int64_t result = Destination_.Seek(offset, origin);
  if (result >= 0) Position_ = result;
  return result;
}

int64_t TAbSizeLimitedStream::Size() { return Destination_.Size(); }
