// The inflater's output window: takes every decoded byte, keeps the history
// that matches copy from, and writes the output to the destination with a
// running checksum (or only counts it). Owns its buffer; borrows the
// destination.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Object.h"
#include "platform/Streams.h"

// Receives literals, matches that copy earlier output, and stored runs; keeps
// enough history for the farthest match; writes the output in 32 KiB slices
// with a CRC-32 or Adler-32 over exactly the bytes written, or counts them
// instead; and stops a part-sized inflation by raising EAbPartSizedInflate.
//
// Layout of the buffer: [Buffer, WritePoint), then headroom for the rest of
// one longest match that starts just before WritePoint, then SpareBytes that
// let the fast loop (InflateFast.h) copy matches in whole words. Bytes from
// Buffer to Current are output not yet written; reaching WritePoint slides
// the window by SlideAmount.
class TAbDfOutputWindow : public TObject {
public:
  static constexpr int32_t SpareBytes = 64;

  TAbDfOutputWindow(TStream* destination, bool enhanced, bool useCrc32, int32_t partLimit, bool countOnly);
  ~TAbDfOutputWindow() override;
  TAbDfOutputWindow(const TAbDfOutputWindow&) = delete;
  TAbDfOutputWindow& operator=(const TAbDfOutputWindow&) = delete;

  void AppendLiteral(uint8_t b) {
    *Current++ = b;
    AfterAppend();
  }
  // length 3 to 258 (65,538 in enhanced mode); distance at least 1. A
  // distance reaching before the first byte produced raises
  // EAbInternalInflateError before anything is copied.
  void AppendMatch(int32_t length, int32_t distance);
  // Stored data: never goes past WritePoint and is not tested against PartLimit.
  void AppendBytes(const uint8_t* bytes, int32_t count);
  // false: the slide; true: the final drain (the history is gone afterwards).
  void DrainWindow(bool all);
  uint32_t FinishChecksum();
  int64_t OutputPosition();
  // Drains what is pending. Called once on every path out of the inflation;
  // a write error of the destination passes through.
  void Close();

  static void UpdateAdler32(uint32_t& value, const uint8_t* bytes, int32_t count);

  // Where decoding must leave the careful path: the limit or the write point,
  // whichever comes first. An append that brings Current to it or beyond
  // must be followed by AfterAppend.
  uint8_t* StopPoint() const { return PartLimit > 0 ? Buffer + PartLimit : WritePoint; }
  // The tests that follow every literal and match: the part limit, then the
  // slide. One slide of 32 KiB is not always enough in enhanced mode: a
  // 65,538-byte match that starts just below the write point ends up to
  // 64 KiB past it, and the next such match would run past the headroom. So
  // the window slides until it is below the write point again; the bytes
  // written and their order are the same, only written a little sooner.
  void AfterAppend() {
    if (PartLimit > 0 && Current - Buffer >= PartLimit) RaisePartLimit();
    while (Current >= WritePoint) DrainWindow(false);
  }

  uint8_t* Buffer;
  uint32_t Checksum;
  uint8_t* Current;
  int32_t PartLimit;
  int32_t SlideAmount = 32768;
  TStream* Destination;
  int64_t CountedBytes = 0;
  bool CountOnly;
  bool UseCrc32;
  uint8_t* WritePoint;

private:
  [[noreturn]] static void RaisePartLimit();
  void Update(const uint8_t* bytes, int32_t count);

  std::unique_ptr<uint8_t[]> Storage_;
};
