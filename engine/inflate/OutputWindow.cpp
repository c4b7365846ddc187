/*
 * Collects decoded bytes in one buffer that serves both as pending output and as match history.
 * Appends advance Current; once it reaches WritePoint, the oldest slice is checksummed, written or
 * counted, and the rest moves down. FinishChecksum and Close drain what remains, which discards
 * the history, so they belong after the last append.
 */
#include "engine/inflate/OutputWindow.h"

#include <cstring>

#include "engine/util/Exceptions.h"
#include "engine/util/Crc32.h"

TAbDfOutputWindow::TAbDfOutputWindow(TStream* destination, bool enhanced, bool useCrc32, int32_t partLimit,
                                     bool countOnly)
    : Destination(destination), CountOnly(countOnly), UseCrc32(useCrc32) {
  // A slide from the write point leaves 65536 - 32768 = 32768 bytes of history, or 98304 - 32768 =
  // 65536 in enhanced mode.
  const int32_t writePointOffset = enhanced ? 98304 : 65536;
  const int32_t headroom = enhanced ? 65538 : 258;
  Storage_.reset(new uint8_t[static_cast<size_t>(writePointOffset + headroom + SpareBytes)]);
  Buffer = Storage_.get();
  Current = Buffer;
  WritePoint = Buffer + writePointOffset;
  Checksum = useCrc32 ? 0xFFFFFFFFu : 1u;
  PartLimit = partLimit > 0 ? partLimit : 0;
  // Keeps StopPoint from lying beyond WritePoint; a limit of 100000 becomes 65536 in normal mode.
  if (PartLimit > writePointOffset) PartLimit = writePointOffset;
}

TAbDfOutputWindow::~TAbDfOutputWindow() = default;

void TAbDfOutputWindow::RaisePartLimit() { throw EAbPartSizedInflate(); }

void TAbDfOutputWindow::AppendMatch(int32_t length, int32_t distance) {
  if (distance < 1 || distance > Current - Buffer)
    throw EAbInternalInflateError("match distance reaches before the first byte produced [AppendMatch]");
  const uint8_t* from = Current - distance;
  // With distance 1 and length 5 the source overlaps the target, and the last byte is repeated
  // five times.
  if (length <= distance) {
    std::memcpy(Current, from, static_cast<size_t>(length));
  } else {
    // Overlapping: byte by byte from the lowest address, so that a short
    // distance repeats its bytes.
    for (int32_t i = 0; i < length; ++i) Current[i] = from[i];
  }
  Current += length;
  AfterAppend();
}

void TAbDfOutputWindow::AppendBytes(const uint8_t* bytes, int32_t count) {
  if (Current >= WritePoint) DrainWindow(false);
  while (count > 0) {
    int32_t part = static_cast<int32_t>(WritePoint - Current);
    if (part > count) part = count;
    std::memcpy(Current, bytes, static_cast<size_t>(part));
    Current += part;
    bytes += part;
    count -= part;
    // Slides only if more data follows, so Current may be left exactly at WritePoint.
    if (count > 0) DrainWindow(false);
  }
}

void TAbDfOutputWindow::Update(const uint8_t* bytes, int32_t count) {
  if (UseCrc32)
    UpdateCrc32Block(Checksum, bytes, static_cast<size_t>(count));
  else
    UpdateAdler32(Checksum, bytes, count);
}

void TAbDfOutputWindow::DrainWindow(bool all) {
  const int32_t count = all ? static_cast<int32_t>(Current - Buffer) : SlideAmount;
  Update(Buffer, count);
  if (CountOnly)
    CountedBytes += count;
  else
    Destination->WriteBuffer(Buffer, count);
  if (all) {
    Current = Buffer;
  } else {
    // With Current at 65600, 32768 bytes go out and 32832 move down; source and target overlap,
    // hence memmove.
    std::memmove(Buffer, Buffer + SlideAmount, static_cast<size_t>(Current - (Buffer + SlideAmount)));
    Current -= SlideAmount;
  }
}

uint32_t TAbDfOutputWindow::FinishChecksum() {
  if (Current != Buffer) DrainWindow(true);
  // CRC-32 starts at all ones and is inverted at the end; Adler-32 starts at 1 and is used as is.
  return UseCrc32 ? ~Checksum : Checksum;
}

int64_t TAbDfOutputWindow::OutputPosition() {
  if (CountOnly) return CountedBytes + (Current - Buffer);
  return Destination->Position() + (Current - Buffer);
}

void TAbDfOutputWindow::Close() {
  if (Current != Buffer) DrainWindow(true);
}

// From 1, a single byte 97 makes both sums 98, giving 0x00620062. The value is reduced on return,
// so calls can be chained over successive slices.
void TAbDfOutputWindow::UpdateAdler32(uint32_t& value, const uint8_t* bytes, int32_t count) {
  constexpr uint32_t Base = 65521;
  uint32_t s1 = value & 0xFFFF;
  uint32_t s2 = value >> 16;
  while (count > 0) {
    // Both sums stay below 2^32 over 4,096 bytes between reductions.
    int32_t run = count < 4096 ? count : 4096;
    count -= run;
    while (run-- > 0) {
      s1 += *bytes++;
      s2 += s1;
    }
    s1 %= Base;
    s2 %= Base;
  }
  value = (s2 << 16) | s1;
}
