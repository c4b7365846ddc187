#include "engine/inflate/BitInput.h"

#include <cmath>
#include <cstring>

const uint32_t BitMask[33] = {
    0x00000000, 0x00000001, 0x00000003, 0x00000007, 0x0000000F, 0x0000001F, 0x0000003F,
    0x0000007F, 0x000000FF, 0x000001FF, 0x000003FF, 0x000007FF, 0x00000FFF, 0x00001FFF,
    0x00003FFF, 0x00007FFF, 0x0000FFFF, 0x0001FFFF, 0x0003FFFF, 0x0007FFFF, 0x000FFFFF,
    0x001FFFFF, 0x003FFFFF, 0x007FFFFF, 0x00FFFFFF, 0x01FFFFFF, 0x03FFFFFF, 0x07FFFFFF,
    0x0FFFFFFF, 0x1FFFFFFF, 0x3FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF};

TAbDfInBitStream::TAbDfInBitStream(TStream* source, TAbProgressStep progress, int64_t sourceSize)
    : Storage_(new uint8_t[BufferSize + BufferSlack]), Source_(source) {
  Buffer = Storage_.get();
  std::memset(Buffer + BufferSize, 0, BufferSlack);
  BufPos = Buffer;
  BufEnd = Buffer;
  if (progress && sourceSize > 0) {
    Progress_ = std::move(progress);
    SourceSize_ = sourceSize;
  }
}

TAbDfInBitStream::~TAbDfInBitStream() = default;

void TAbDfInBitStream::Fail(const char* text) { throw EAbInternalInflateError(text); }

bool TAbDfInBitStream::LoadInputBuffer() {
  const int32_t kept = static_cast<int32_t>(BufEnd - BufPos);
  if (kept > 0) std::memmove(Buffer, BufPos, static_cast<size_t>(kept));
  int32_t got = 0;
  bool ended = false;
  // One read fills the buffer. A source that delivers a short read before its
  // end could leave less than a word; read again until a word is complete or
  // the source has nothing more, so that no word load runs past the end.
  do {
    const int32_t n = Source_->Read(Buffer + kept + got, BufferSize - kept - got);
    if (n <= 0) {
      ended = true;
      break;
    }
    got += n;
  } while (kept + got < 4);
  BufPos = Buffer;
  BufEnd = Buffer + kept + got;
  if (kept + got == 0) return false;
  if (ended && (kept + got) % 4 != 0) {
    const int32_t pad = 4 - (kept + got) % 4;
    std::memset(BufEnd, 0, static_cast<size_t>(pad));
    BufEnd += pad;
    PadCount = pad;
  }
  if (Progress_) {
    BytesLoaded += got;
    // Rounded to the nearest integer, ties to even (the default rounding mode).
    const double percent = std::nearbyint(static_cast<double>(BytesLoaded) * 100.0 / SourceSize_);
    Progress_(static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(percent))));
  }
  return true;
}

bool TAbDfInBitStream::ReadBit() {
  if (HeldBits == 0) {
    if (BufferedBytes() < 4 && !LoadInputBuffer()) Fail("no more compressed data in stream [TAbDfInBitStream.ReadBit]");
    BitHold = LoadWord();
    HeldBits = 32;
  }
  const bool bit = (BitHold & 1) != 0;
  BitHold >>= 1;
  --HeldBits;
  return bit;
}

uint32_t TAbDfInBitStream::ReadBits(int32_t count) {
  if (count < 1 || count > 16) Fail("count of bits must be between 1 and 16 inclusive [TAbDfInBitStream.ReadBits]");
  if (count <= HeldBits) {
    const uint32_t result = BitHold & BitMask[count];
    BitHold >>= count;
    HeldBits -= count;
    return result;
  }
  const int32_t need = count - HeldBits;
  const uint32_t low = BitHold;
  if (BufferedBytes() < 4 && !LoadInputBuffer()) Fail("no more compressed data in stream [TAbDfInBitStream.ReadBits]");
  const uint32_t w = LoadWord();
  const uint32_t result = low + ((w & BitMask[need]) << HeldBits);
  BitHold = w >> need;
  HeldBits = 32 - need;
  return result;
}

uint32_t TAbDfInBitStream::PreviewMoreBits(int32_t count) {
  const int32_t need = count - HeldBits;
  uint32_t w = 0;
  if (BufferedBytes() >= 4 || LoadInputBuffer()) w = LoadLE32(BufPos);
  return BitHold + ((w & BitMask[need]) << HeldBits);
}

void TAbDfInBitStream::DiscardMoreBits(int32_t count) {
  if (count < 1 || count > 32)
    Fail("count of bits must be between 1 and 32 inclusive [TAbDfInBitStream.DiscardMoreBits]");
  // The preview that came just before has refilled the buffer when that was
  // possible; an empty buffer now means the data has run out.
  if (BufPos >= BufEnd) Fail("no more compressed data in stream [TAbDfInBitStream.DiscardBits]");
  const int32_t need = count - HeldBits;
  const uint32_t w = LoadWord();
  BitHold = static_cast<uint32_t>(static_cast<uint64_t>(w) >> need);
  HeldBits = 32 - need;
}

void TAbDfInBitStream::SkipToByteBoundary() {
  const int32_t drop = HeldBits % 8;
  BitHold >>= drop;
  HeldBits -= drop;
}

void TAbDfInBitStream::ReadBuffer(void* destination, int32_t count) {
  auto* out = static_cast<uint8_t*>(destination);
  if (HeldBits > 0) {
    int32_t fromHold = HeldBits / 8;
    if (fromHold > count) fromHold = count;
    for (int32_t i = 0; i < fromHold; ++i) {
      *out++ = static_cast<uint8_t>(BitHold);
      BitHold >>= 8;
    }
    count -= fromHold;
  }
  int32_t part = BufferedBytes() < count ? BufferedBytes() : count;
  if (part > 0) {
    std::memcpy(out, BufPos, static_cast<size_t>(part));
    BufPos += part;
    out += part;
    count -= part;
  }
  while (count > 0) {
    if (!LoadInputBuffer()) Fail("no more compressed data in stream [TAbDfInBitStream.ReadBuffer]");
    part = BufferedBytes() < count ? BufferedBytes() : count;
    std::memcpy(out, BufPos, static_cast<size_t>(part));
    BufPos += part;
    out += part;
    count -= part;
  }
  BitHold = 0;
  HeldBits = 0;
}

void TAbDfInBitStream::SyncFromFast(uint8_t* wordStart, uint32_t entryHold, int32_t entryHeld,
                                    int64_t consumedBits) {
  if (consumedBits <= entryHeld) {
    // Still inside the bits that were held when the fast loop began.
    BufPos = wordStart;
    HeldBits = entryHeld - static_cast<int32_t>(consumedBits);
    BitHold = HeldBits > 0 ? entryHold >> consumedBits : 0;
    return;
  }
  // Past them: the reservoir holds the rest of the word that contains the
  // next bit, exactly as word-by-word loading would have left it.
  const int64_t beyond = consumedBits - entryHeld;  // bits into the words from wordStart
  const int64_t words = (beyond + 31) / 32;
  BufPos = wordStart + 4 * words;
  HeldBits = static_cast<int32_t>(32 * words - beyond);
  if (HeldBits > 0) {
    BitHold = LoadLE32(BufPos - 4) >> (32 - HeldBits);
  } else {
    BitHold = 0;
  }
}

void TAbDfInBitStream::Close() {
  if (Closed_) return;
  Closed_ = true;
  const int64_t position = Source_->Position() + PadCount - BufferedBytes() - HeldBits / 8;
  Source_->Seek(position, TSeekOrigin::soBeginning);
}
