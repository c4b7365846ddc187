/*
 * Keeps the latest bytes written in a ring so that they can be read back, while older ones are
 * overwritten. Write appends at WriteOffset wherever the reader stood and moves the reader to the
 * end, so a Seek back must come before each Read of earlier output. CurrentPosition and
 * TotalWritten count from the first byte ever written; ReadOffset and WriteOffset are places in
 * the ring.
 */
#include "engine/extract/BitBucketStream.h"

#include <algorithm>
#include <cstring>

#include "engine/util/Exceptions.h"

TAbBitBucketStream::TAbBitBucketStream(uint32_t requestedSize) {
  const uint32_t size = (requestedSize == 4096 || requestedSize == 8192 || requestedSize == 32768) ? requestedSize
                                                                                                     : 32768u;
  // Any size but the three listed becomes 32768, which gives a ring of 33792 bytes.
  RingSize = static_cast<int32_t>(size) + 1024;
  // Left uncleared: only bytes that were written are ever read back.
  RingBuffer.reset(new uint8_t[static_cast<size_t>(RingSize)]);
}

int32_t TAbBitBucketStream::Write(const void* buffer, int32_t count) {
  if (count > RingSize) throw EAbBBSWriteTooManyBytes(count);
  if (count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  // With a ring of 5120 and WriteOffset 5000, 300 bytes split into 120 at the end and 180 at the
  // start, leaving WriteOffset at 180. A write that just fills the ring leaves WriteOffset at
  // RingSize, and the next one then goes wholly to the start.
  const int64_t first = std::min<int64_t>(count, RingSize - WriteOffset);
  const int64_t rest = count - first;
  std::memcpy(RingBuffer.get() + WriteOffset, in, static_cast<size_t>(first));
  WriteOffset += first;
  if (rest > 0) {
    std::memcpy(RingBuffer.get(), in + first, static_cast<size_t>(rest));
    WriteOffset = rest;
  }
  TotalWritten += count;
  CurrentPosition = TotalWritten;
  ReadOffset = WriteOffset;
  return count;
}

int32_t TAbBitBucketStream::Read(void* buffer, int32_t count) {
  if (count > RingSize) throw EAbBBSReadTooManyBytes(count);
  if (count <= 0) return 0;
  int64_t fromHere = 0;   // bytes taken at ReadOffset
  int64_t fromStart = 0;  // bytes taken at the ring's start
  // Equal offsets mean that nothing is unread, which is how Write leaves them.
  if (WriteOffset < ReadOffset) {
    // The unread bytes wrap around the ring's end.
    const int64_t nearEnd = RingSize - ReadOffset;
    if (count < nearEnd) {
      fromHere = count;
    } else {
      fromHere = nearEnd;
      fromStart = std::min<int64_t>(count - nearEnd, WriteOffset);
    }
  } else {
    fromHere = std::min<int64_t>(count, WriteOffset - ReadOffset);
  }
  // A read is all or nothing: this check precedes the copying, so a refused read moves neither the
  // offset nor the position.
  if (fromHere + fromStart < count) throw EAbBBSReadTooManyBytes(count);

  auto* out = static_cast<uint8_t*>(buffer);
  std::memcpy(out, RingBuffer.get() + ReadOffset, static_cast<size_t>(fromHere));
  ReadOffset += fromHere;
  CurrentPosition += fromHere;
  if (fromStart > 0) {
    std::memcpy(out + fromHere, RingBuffer.get(), static_cast<size_t>(fromStart));
    ReadOffset = fromStart;
    CurrentPosition += fromStart;
  }
  return count;
}

int64_t TAbBitBucketStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target;
  switch (origin) {
    case TSeekOrigin::soBeginning: target = offset; break;
    case TSeekOrigin::soCurrent: target = CurrentPosition + offset; break;
    case TSeekOrigin::soEnd: target = TotalWritten + offset; break;
    default: throw EAbBBSInvalidOrigin();
  }
  if (origin == TSeekOrigin::soEnd && offset == 0) {
    ReadOffset = WriteOffset;
    CurrentPosition = TotalWritten;
    return TotalWritten;
  }
  // Before the stream's start nothing was ever written, so the ring holds
  // nothing there either.
  if (target > TotalWritten || target <= TotalWritten - RingSize || target < 0) throw EAbBBSSeekOutsideBuffer();
  CurrentPosition = target;
  // With a ring of 5120, 5300 bytes written and WriteOffset 180, target 5000 lies 300 back and
  // wraps to offset 5000, while target 5200 lies 100 back at offset 80. Going back a full ring is
  // refused above, since here it would land on WriteOffset and look like nothing unread.
  const int64_t back = TotalWritten - target;
  ReadOffset = back > WriteOffset ? WriteOffset + RingSize - back : WriteOffset - back;
  return target;
}
