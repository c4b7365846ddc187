// The output stream of the reduce and implode decoders: it lies over the
// destination, writes it from position 0 one whole 8 KiB chunk at a time, and
// keeps the most recent 32 to 40 KiB in five chunks, inside which a reader may
// seek back and read. (The decoders keep their own output ring and only
// write.) Owns its chunks; the destination is borrowed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/Streams.h"

class TabSlidingWindowStream : public TStream {
public:
  static constexpr int32_t ChunkSize = 8192;
  static constexpr int32_t ChunkCount = 5;
  static constexpr int32_t WindowSize = ChunkSize * (ChunkCount - 1);  // 32768

  // Sets the target's position to 0.
  explicit TabSlidingWindowStream(TStream* target);
  // Writes what is still unsaved. A failure here cannot leave a destructor:
  // callers that need to see it call FlushWindow first.
  ~TabSlidingWindowStream() override;
  TabSlidingWindowStream(const TabSlidingWindowStream&) = delete;
  TabSlidingWindowStream& operator=(const TabSlidingWindowStream&) = delete;

  // Only at the end of the stream; at most 32768 bytes a call.
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Read(void* buffer, int32_t count) override;
  // Anywhere from the window's start to the end of what was written.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return WrittenSize; }
  int WriteErrorCode() const override { return Target->WriteErrorCode(); }

  void bsWriteChunk(int32_t index);
  void SlideWindow();
  void FlushWindow();

  // Positions are 64-bit so that entries above 2 GiB keep working.
  std::array<std::unique_ptr<uint8_t[]>, ChunkCount> Chunks;
  int64_t WindowStart = -WindowSize;
  int32_t LastChunkFill = 0;
  int32_t ReadChunk = ChunkCount - 1;
  int32_t OffsetInChunk = 0;
  int32_t OffsetInWindow = WindowSize;
  int64_t WrittenSize = 0;
  bool Unsaved = false;
  TStream* Target;
};
