// The bit bucket stream: a stream that keeps only the most recent bytes written
// to it in a ring and throws the rest away. An item test decodes into it so that
// an entry can be checked without keeping its data; the bytes still in the ring
// can be read back and sought within. It owns its ring.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Streams.h"

class TAbBitBucketStream : public TStream {
public:
  // A requested size of 4096, 8192 or 32768 is used as it is, any other
  // becomes 32768; the ring is 1024 bytes larger than that.
  explicit TAbBitBucketStream(uint32_t requestedSize);

  // Appends at the end of the stream whatever the position; leaves the
  // position at the new end. More than RingSize bytes at once raise.
  int32_t Write(const void* buffer, int32_t count) override;
  // Delivers exactly count bytes from the ring, or raises and copies nothing.
  int32_t Read(void* buffer, int32_t count) override;
  // Moves within the bytes still held by the ring; a seek from the end by 0
  // always succeeds.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return TotalWritten; }

  int32_t GetRingSize() const { return RingSize; }

private:
  std::unique_ptr<uint8_t[]> RingBuffer;
  int32_t RingSize;
  int64_t CurrentPosition = 0;
  int64_t TotalWritten = 0;
  int64_t ReadOffset = 0;
  int64_t WriteOffset = 0;  // 0 to RingSize
};
