// The inflater's bit input: hands out the compressed bytes of a source stream
// as a sequence of bits, and reports progress as it reads. Owns its input
// buffer; borrows the source, which it puts back right after the last
// consumed byte when it is closed.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/inflate/InflateSettings.h"
#include "engine/util/LittleEndian.h"
#include "platform/Object.h"
#include "platform/Streams.h"

// BitMask[n] = 2^n - 1 for n = 0 to 32.
extern const uint32_t BitMask[33];

// Reads the source in blocks of 16 KiB and hands the bytes out in order, each
// least significant bit first, through a 32-bit reservoir that is loaded a
// whole little-endian word at a time: the careful path of the decoder takes
// a code with one preview and one discard, and loads a word only when the
// reservoir runs short.
class TAbDfInBitStream : public TObject {
public:
  static constexpr int32_t BufferSize = 16384;
  // Bytes allocated after the buffer: room for the zero padding of the last
  // refill and for the fast loop's 8-byte loads near the buffer end.
  static constexpr int32_t BufferSlack = 32;

  // Progress is reported only when a callback is given and sourceSize > 0.
  TAbDfInBitStream(TStream* source, TAbProgressStep progress, int64_t sourceSize);
  ~TAbDfInBitStream() override;
  TAbDfInBitStream(const TAbDfInBitStream&) = delete;
  TAbDfInBitStream& operator=(const TAbDfInBitStream&) = delete;

  bool ReadBit();
  // count 1 to 16.
  uint32_t ReadBits(int32_t count);
  // The next count (1 to 31) bits without taking them; bits past the end of
  // the data read as zeros.
  uint32_t PreviewBits(int32_t count) {
    if (HeldBits >= count) return BitHold & BitMask[count];
    return PreviewMoreBits(count);
  }
  uint32_t PreviewMoreBits(int32_t count);
  // Takes count bits that a preview has just shown.
  void DiscardBits(int32_t count) {
    if (HeldBits >= count) {
      BitHold >>= count;
      HeldBits -= count;
    } else {
      DiscardMoreBits(count);
    }
  }
  void DiscardMoreBits(int32_t count);
  void SkipToByteBoundary();
  // Copies count whole bytes; must follow SkipToByteBoundary.
  void ReadBuffer(void* destination, int32_t count);
  // Refills the buffer; false when no byte at all is left.
  bool LoadInputBuffer();

  // Puts the source back at the first byte not consumed (the bits of a partly
  // taken byte count as consumed). Done once; later calls do nothing.
  void Close();

  // The fast loop (InflateFast.h) reads the buffer directly with a wider
  // reservoir of its own, and hands the exact reservoir state back through
  // this call before any other operation runs again. So every refill, and
  // with it every progress call, happens where this class alone decides,
  // whether the fast loop ran or not.
  //
  // Sets the reservoir state for "the next unconsumed bit is consumedBits
  // bits after the start of the word at wordStart". wordStart is a word
  // boundary of the current fill; the word holding that bit (and all before)
  // must lie inside the buffer. entryHold/entryHeld describe the reservoir at
  // wordStart as it was when the fast loop started.
  void SyncFromFast(uint8_t* wordStart, uint32_t entryHold, int32_t entryHeld, int64_t consumedBits);

  // Bytes still in the buffer, not yet moved into the reservoir.
  int32_t BufferedBytes() const { return static_cast<int32_t>(BufEnd - BufPos); }

  uint32_t BitHold = 0;     // loaded bits not yet taken, next bit in bit 0
  int32_t HeldBits = 0;     // valid low bits of BitHold, 0 to 31 between calls
  uint8_t* BufEnd;          // one past the last filled byte
  uint8_t* Buffer;          // BufferSize bytes (plus slack), owned
  uint8_t* BufPos;          // next byte not yet moved into the reservoir
  int64_t BytesLoaded = 0;  // bytes the source has delivered, for progress
  int32_t PadCount = 0;     // zero bytes appended after the end of the source

private:
  uint32_t LoadWord() {
    const uint32_t w = LoadLE32(BufPos);
    BufPos += 4;
    return w;
  }
  [[noreturn]] static void Fail(const char* text);

  std::unique_ptr<uint8_t[]> Storage_;
  TAbProgressStep Progress_;
  TStream* Source_;
  int64_t SourceSize_ = 0;
  bool Closed_ = false;
};
