#include "engine/extract/LegacyDecoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/extract/LegacyBits.h"
#include "engine/extract/SlidingWindowStream.h"
#include "engine/util/Exceptions.h"
#include "engine/util/Crc32.h"
#include "engine/util/Percent.h"
#include "platform/Errors.h"

TAbUnzipHelper::TAbUnzipHelper(TStream* source, TStream* destination, TAbZDecoder* decryptor)
    : PackedSize(source->Size()),
      Source(source),
      Destination(destination),
      Decryptor(decryptor),
      InputBuffer(std::make_unique<uint8_t[]>(kInputBlock)),
      OutputRing(std::make_unique<uint8_t[]>(kRingSize)) {}

TAbUnzipHelper::~TAbUnzipHelper() = default;

void TAbUnzipHelper::ReportProgress(uint8_t percent, bool& abort) {
  if (ProgressHook && percent != LastPercent) {
    LastPercent = percent;
    ProgressHook(percent, abort);
  }
}

// ---- Unpack -------------------------------------------------------------------

uint32_t TAbUnzipHelper::Unpack() {
  BitBuffer = 0;
  BitCount = 0;
  InputIndex = 0;
  InputCount = 0;
  InputEnded = false;
  NoMoreInput = false;
  SourceFailed = false;
  Produced = 0;
  Flushed = 0;
  RunningCrc = 0xFFFFFFFFu;

  std::unique_ptr<TabSlidingWindowStream> window;
  if (Routine != nullptr && Routine != &TAbUnzipHelper::Unshrink) {
    window = std::make_unique<TabSlidingWindowStream>(Destination);
    WorkStream = window.get();
  } else {
    WorkStream = Destination;
  }
  InputRemaining = PackedSize;

  NextFlushAt = kNever;
  PercentChangeAt = kNever;
  if (ProgressHook) {
    NextFlushAt = kHalf;
    if (UnpackedSize > 0 && UnpackedSize < NextFlushAt) NextFlushAt = UnpackedSize;
    NextPercentChange(0);
  }
  NextEvent = std::min(NextFlushAt, Flushed + kHalf);

  try {
    if (Decryptor) {
      Decryptor->ConfirmPassword();
      InputRemaining -= 12;
    }
    if (Routine == nullptr) throw EAbZipInvalidMethod();
    (this->*Routine)();
  } catch (...) {
    // Hand over what was decoded, but let the first failure be the one reported.
    try {
      FinalFlush();
      if (window) window->FlushWindow();
    } catch (...) {
    }
    throw;
  }
  FinalFlush();
  if (window) window->FlushWindow();
  return RunningCrc ^ 0xFFFFFFFFu;
}

// ---- Input ----------------------------------------------------------------------

bool TAbUnzipHelper::FillInput() {
  if (NoMoreInput) return false;
  if (InputRemaining <= 0) {
    NoMoreInput = true;
    return false;
  }
  const int32_t want = static_cast<int32_t>(std::min<int64_t>(InputRemaining, kInputBlock));
  const int32_t got = Source->Read(InputBuffer.get(), want);
  if (got <= 0) {
    // Reported only when a bit of the missing data is actually taken.
    SourceFailed = true;
    NoMoreInput = true;
    return false;
  }
  if (Decryptor) Decryptor->DecryptBuffer(InputBuffer.get(), got);
  InputRemaining -= got;
  InputIndex = 0;
  InputCount = got;
  return true;
}

// Tops the bit register up to at least 57 bits while input remains. Eight
// bytes are loaded at once where the block has them; only the whole bytes
// that fit are counted, and the bits above them are cleared again.
void TAbUnzipHelper::Refill() {
  while (BitCount <= 56) {
    if (InputCount - InputIndex >= 8) {
      const uint64_t word = LoadLE64(InputBuffer.get() + InputIndex);
      const int bytes = (63 - BitCount) >> 3;
      BitBuffer |= word << BitCount;
      InputIndex += bytes;
      BitCount += bytes * 8;
      BitBuffer &= (uint64_t{1} << BitCount) - 1;
      return;
    }
    if (InputIndex < InputCount) {
      BitBuffer |= static_cast<uint64_t>(InputBuffer[InputIndex++]) << BitCount;
      BitCount += 8;
    } else if (!FillInput()) {
      return;
    }
  }
}

// Called when bits past the end of the input were taken.
void TAbUnzipHelper::Consumed() {
  if (SourceFailed) throw EAbReadError();
  InputEnded = true;
  BitBuffer = 0;
  BitCount = 0;
}

// ---- Output ---------------------------------------------------------------------

uint8_t TAbUnzipHelper::Percent(int64_t done) const {
  const int64_t total = UnpackedSize;
  if (total <= INT32_MAX) {
    if (done > INT32_MAX) done = INT32_MAX;
    return PercentOf(static_cast<int32_t>(done), static_cast<int32_t>(total));
  }
  // Past the 32-bit range the same scaling, carried out in 64 bits.
  const int64_t d = (done + 128) >> 8;
  const int64_t t = (total + 128) >> 8;
  if (d >= t) return 100;
  return static_cast<uint8_t>(d * 100 / t);
}

// PercentChangeAt := the first output position from 'from' on whose
// percentage differs from LastPercent. The percentage never falls as the
// output grows, so a binary search finds it.
void TAbUnzipHelper::NextPercentChange(int64_t from) {
  if (Percent(from) != LastPercent) {
    PercentChangeAt = from;
    return;
  }
  int64_t hi = std::max(from, UnpackedSize);
  if (Percent(hi) == LastPercent) {
    PercentChangeAt = kNever;
    return;
  }
  int64_t lo = from;  // Percent(lo) == LastPercent, Percent(hi) differs
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (Percent(mid) == LastPercent)
      lo = mid;
    else
      hi = mid;
  }
  PercentChangeAt = hi;
}

// The progress part of a flush of the byte-at-a-time output buffer when
// 'produced' bytes have been handed on.
void TAbUnzipHelper::ProgressAt(int64_t produced) {
  if (produced < PercentChangeAt) return;
  bool abort = false;
  const uint8_t percent = Percent(produced);
  if (percent != LastPercent) ReportProgress(percent, abort);
  NextPercentChange(produced);
  if (abort) throw EAbUserAbort();
}

void TAbUnzipHelper::ProgressFlushAt(int64_t produced) {
  ProgressAt(produced);
  NextFlushAt = produced + kHalf;
  if (produced < UnpackedSize && UnpackedSize < NextFlushAt) NextFlushAt = UnpackedSize;
}

void TAbUnzipHelper::FlushOutput() {
  while (Produced - Flushed >= kHalf) {
    const uint8_t* half = OutputRing.get() + (Flushed & kRingMask);
    if (WorkStream->Write(half, kHalf) != kHalf) throw EWriteError(WorkStream->WriteErrorCode());
    UpdateCrc32Block(RunningCrc, half, kHalf);
    Flushed += kHalf;
  }
}

// Handles the flushes that the output written since the last call reached.
void TAbUnzipHelper::AfterOutput() {
  if (Produced < NextEvent) return;
  while (NextFlushAt <= Produced) ProgressFlushAt(NextFlushAt);
  FlushOutput();
  NextEvent = std::min(NextFlushAt, Flushed + kHalf);
}

void TAbUnzipHelper::FinalFlush() {
  FlushOutput();
  while (Flushed < Produced) {
    const int64_t at = Flushed & kRingMask;
    const int32_t count = static_cast<int32_t>(std::min(Produced - Flushed, kRingSize - at));
    const uint8_t* p = OutputRing.get() + at;
    if (WorkStream->Write(p, count) != count) throw EWriteError(WorkStream->WriteErrorCode());
    UpdateCrc32Block(RunningCrc, p, static_cast<size_t>(count));
    Flushed += count;
  }
  NextEvent = std::min(NextFlushAt, Flushed + kHalf);
  if (ProgressHook) ProgressAt(Produced);
}

// A copy of 'length' bytes from 'distance' bytes back, one byte at a time,
// with every flush in its place. Bytes from before the start of the output
// are zeros. flushBeforeCopy: implode's decoder flushes its buffer before each
// byte it takes from earlier output.
void TAbUnzipHelper::CopySlow(int64_t distance, int32_t length, bool flushBeforeCopy) {
  for (int32_t i = 0; i < length; ++i) {
    const int64_t from = Produced - distance;
    uint8_t b = 0;
    if (from >= 0) {
      b = OutputRing[from & kRingMask];
      if (flushBeforeCopy && ProgressHook) ProgressFlushAt(Produced);
    }
    OutputRing[Produced & kRingMask] = b;
    ++Produced;
    if (Produced == NextFlushAt) ProgressFlushAt(Produced);
    if (Produced - Flushed >= kHalf) FlushOutput();
  }
  NextEvent = std::min(NextFlushAt, Flushed + kHalf);
}
