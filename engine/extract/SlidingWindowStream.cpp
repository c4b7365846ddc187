/*
 * Buffers output in five rotating chunks so that recent bytes can be read back. Write fills the
 * last chunk; when it is full, SlideWindow saves the oldest chunk to the target and reuses its
 * buffer as the new last one. Read and Seek move the same position that Write uses, so a caller
 * that went back must return to the end before writing again. FlushWindow saves what the window
 * still holds.
 */
#include "engine/extract/SlidingWindowStream.h"

#include <algorithm>
#include <cstring>

#include "engine/util/Messages.h"
#include "platform/Errors.h"
#include "platform/Host.h"

TabSlidingWindowStream::TabSlidingWindowStream(TStream* target) : Target(target) {
  for (auto& chunk : Chunks) chunk = std::make_unique<uint8_t[]>(ChunkSize);  // zero-filled
  Target->SetPosition(0);
}

TabSlidingWindowStream::~TabSlidingWindowStream() {
  if (!Unsaved) return;
  try {
    FlushWindow();
  } catch (...) {
    // Nothing can be reported from here; the caller flushes explicitly when it cares.
  }
}

int32_t TabSlidingWindowStream::Write(const void* buffer, int32_t count) {
  if (WindowStart + OffsetInWindow != WrittenSize)
    throw EBaseException(LookupErrorMessage(AbCode::SWSNotEndofStream));
  // A larger request is cut short, not refused, so the caller must check the returned count.
  count = std::min(count, WindowSize);
  if (count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  int32_t left = count;
  int32_t take = std::min(left, ChunkSize - OffsetInChunk);
  std::memcpy(Chunks[ChunkCount - 1].get() + OffsetInChunk, in, static_cast<size_t>(take));
  Unsaved = true;
  int32_t end = OffsetInChunk + take;
  in += take;
  left -= take;
  // With 8000 bytes already in the last chunk, a write of 10000 copies 192, slides, copies 8192,
  // slides again and copies 1616, which leaves end at 1616.
  while (left > 0) {
    SlideWindow();
    take = std::min(left, ChunkSize);
    std::memcpy(Chunks[ChunkCount - 1].get(), in, static_cast<size_t>(take));
    end = take;
    in += take;
    left -= take;
  }
  OffsetInChunk = end;
  OffsetInWindow = end + WindowSize;
  LastChunkFill = end;
  WrittenSize += count;
  // Sliding at once leaves the last chunk with free space for the next call, and puts the end of
  // the stream at its offset 0.
  if (LastChunkFill == ChunkSize) SlideWindow();
  return count;
}

int32_t TabSlidingWindowStream::Read(void* buffer, int32_t count) {
  const int64_t available = WrittenSize - (WindowStart + OffsetInWindow);
  const int32_t todo =
      static_cast<int32_t>(std::min<int64_t>({static_cast<int64_t>(count), WindowSize, available}));
  if (todo <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t left = todo;
  while (left > 0) {
    const int32_t take = std::min(left, ChunkSize - OffsetInChunk);
    std::memcpy(out, Chunks[ReadChunk].get() + OffsetInChunk, static_cast<size_t>(take));
    out += take;
    left -= take;
    OffsetInChunk += take;
    OffsetInWindow += take;
    if (OffsetInChunk == ChunkSize && ReadChunk < ChunkCount - 1) {
      ++ReadChunk;
      OffsetInChunk = 0;
    }
  }
  return todo;
}

int64_t TabSlidingWindowStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t position;
  switch (origin) {
    case TSeekOrigin::soBeginning: position = offset; break;
    case TSeekOrigin::soCurrent: position = WindowStart + OffsetInWindow + offset; break;
    case TSeekOrigin::soEnd: position = WrittenSize + offset; break;
    default: throw EBaseException(LookupErrorMessage(AbCode::SWSInvalidOrigin));
  }
  if (position < WindowStart || position > WrittenSize)
    throw EBaseException(LookupErrorMessage(AbCode::SWSInvalidNewOrigin));
  OffsetInWindow = static_cast<int32_t>(position - WindowStart);
  ReadChunk = OffsetInWindow / ChunkSize;
  OffsetInChunk = OffsetInWindow % ChunkSize;
  return position;
}

void TabSlidingWindowStream::bsWriteChunk(int32_t index) {
  const int64_t position = WindowStart + static_cast<int64_t>(ChunkSize) * index;
  // The window begins 32768 bytes before position 0, so until four slides have happened its first
  // chunks stand for no data and are skipped.
  if (position < 0) return;
  if (Target->Seek(position, TSeekOrigin::soBeginning) == -1)
    throw EBaseException(LookupErrorMessage(AbCode::SWSWriteChunkSeekFailed));
  const int32_t size = index == ChunkCount - 1 ? LastChunkFill : ChunkSize;
  if (Target->Write(Chunks[index].get(), size) != size) {
    // With the system's reason, when the file under the target gave one.
    std::string message = LookupErrorMessage(AbCode::SWSWriteChunkWriteFailed);
    if (const int error = Target->WriteErrorCode(); error > 0) message += ". " + Host::ErrorText(error);
    throw EBaseException(message);
  }
}

void TabSlidingWindowStream::SlideWindow() {
  // The oldest chunk must be saved before the rotation, which moves its buffer to the last place,
  // where the next write overwrites it.
  bsWriteChunk(0);
  std::rotate(Chunks.begin(), Chunks.begin() + 1, Chunks.end());
  WindowStart += ChunkSize;
  OffsetInChunk = 0;
  OffsetInWindow = WindowSize;
  ReadChunk = ChunkCount - 1;
  LastChunkFill = 0;
}

void TabSlidingWindowStream::FlushWindow() {
  if (!Unsaved) return;
  for (int32_t i = 0; i < ChunkCount; ++i) bsWriteChunk(i);
  // Reached only when no chunk failed; after an exception the flag stays set, so the destructor
  // tries again.
  Unsaved = false;
}
