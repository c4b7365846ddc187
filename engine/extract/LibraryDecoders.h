// The decoders of the methods that later tools write, each a loop around the
// library made for its format: bzip2 (method 12, libbz2), LZMA (method 14,
// liblzma's raw decoder), xz (method 95, liblzma) and Zstandard (methods 93
// and 20, libzstd). They stream through fixed buffers: one block of packed
// input and one block of output at a time, whatever the entry's size.
//
// TPackedInput hands a decoder the entry's packed bytes, never more than the
// entry declares, and turns what has been read into item progress.
// TDecodedOutput passes the decoded bytes on and keeps their CRC-32. Both
// borrow their streams. A decoder raises EAbDamagedData with the library's
// reason when the data cannot be decoded, and EAbDecoderMemoryLimit when the
// data asks for more memory than MemoryLimitForDecoders.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Streams.h"

// The most memory a decoder may ask its library for: the dictionary of LZMA
// and xz, the window of Zstandard (bzip2 never needs more than 4 MiB).
inline constexpr uint64_t MemoryLimitForDecoders = uint64_t{256} << 20;
// The limit liblzma is given for an xz stream. liblzma counts its decoders
// as well as the dictionary: the LZMA2 decoder takes about 64 KiB, and each
// of the (at most three) filters before it about 1 KiB more. 1 MiB of room
// above MemoryLimitForDecoders covers them, so that a 256 MiB dictionary is
// taken as LZMA takes it; and it lets no larger dictionary in, because an
// xz block declares its dictionary as 2^n or 3 * 2^(n-1) bytes, and the
// next size after 256 MiB is 384 MiB.
inline constexpr uint64_t XzMemoryLimit = MemoryLimitForDecoders + (uint64_t{1} << 20);
// The largest Zstandard window accepted, as a power of two (128 MiB, the
// default limit of the zstd command-line tool).
inline constexpr int ZstandardWindowLogLimit = 27;

class TPackedInput {
public:
  // (Progress in percent, var Abort), as the archive's OnItemPercent.
  using TProgressHook = std::function<void(uint8_t percent, bool& abort)>;

  // size: the packed bytes the entry holds at the source's position.
  TPackedInput(TStream& source, int64_t size, TProgressHook progress);

  // Reads up to capacity of the bytes still to come; 0 once they are used up
  // or the source has nothing more. Each new whole percentage of the packed
  // size that the reads reach is reported once; an abort asked for there
  // raises EAbUserAbort.
  int32_t Read(uint8_t* buffer, int32_t capacity);
  // Whether every packed byte has been read.
  bool AtEnd() const { return Remaining_ == 0; }
  // Reports 100 when it has not been reported yet, even after an abort.
  void Finish();

private:
  TStream& Source_;
  int64_t Size_;
  int64_t Remaining_;
  TProgressHook Progress_;
  uint8_t LastPercent_ = 0;
  bool SourceEnded_ = false;
};

class TDecodedOutput {
public:
  explicit TDecodedOutput(TStream& destination) : Destination_(destination) {}
  // Writes count bytes (in pieces the bit bucket of an item test can take).
  void Write(const uint8_t* data, size_t count);
  uint32_t Crc() const { return Crc_ ^ 0xFFFFFFFFu; }

private:
  TStream& Destination_;
  uint32_t Crc_ = 0xFFFFFFFFu;
};

// Each returns the CRC-32 of what it wrote. unpackedSize is the entry's
// declared size: the LZMA decoder stops there when the data has no end
// marker, and caps its dictionary to it.
uint32_t DecodeBzip2Data(TPackedInput& input, TDecodedOutput& output, int64_t unpackedSize);
uint32_t DecodeLzmaData(TPackedInput& input, TDecodedOutput& output, int64_t unpackedSize);
uint32_t DecodeXzData(TPackedInput& input, TDecodedOutput& output, int64_t unpackedSize);
uint32_t DecodeZstandardData(TPackedInput& input, TDecodedOutput& output, int64_t unpackedSize);
