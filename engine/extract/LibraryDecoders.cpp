#include "engine/extract/LibraryDecoders.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/util/Crc32.h"
#include "engine/util/Exceptions.h"

namespace {

// The blocks every decoder streams through.
constexpr int32_t InputBlockSize = 64 * 1024;
constexpr size_t OutputBlockSize = 64 * 1024;
// The item test decodes into a bit bucket whose ring takes at most 33 KiB a write.
constexpr size_t LargestWrite = 32 * 1024;

std::unique_ptr<uint8_t[]> Block(size_t size) { return std::unique_ptr<uint8_t[]>(new uint8_t[size]); }

}  // namespace

// ---- Input and output ----------------------------------------------------------------

TPackedInput::TPackedInput(TStream& source, int64_t size, TProgressHook progress)
    : Source_(source), Size_(std::max<int64_t>(0, size)), Remaining_(Size_), Progress_(std::move(progress)) {}

int32_t TPackedInput::Read(uint8_t* buffer, int32_t capacity) {
  if (Remaining_ == 0 || SourceEnded_ || capacity <= 0) return 0;
  const int32_t want = static_cast<int32_t>(std::min<int64_t>(capacity, Remaining_));
  const int32_t got = Source_.Read(buffer, want);
  if (got <= 0) {
    SourceEnded_ = true;
    return 0;
  }
  Remaining_ -= got;
  const int64_t done = Size_ - Remaining_;
  const auto percent = static_cast<uint8_t>(done * 100 / Size_);
  if (percent != LastPercent_) {
    LastPercent_ = percent;
    bool abort = false;
    if (Progress_) Progress_(percent, abort);
    if (abort) throw EAbUserAbort();
  }
  return got;
}

void TPackedInput::Finish() {
  if (LastPercent_ == 100) return;
  LastPercent_ = 100;
  // The handler clears its flag before it answers; an abort that ended the
  // entry has been raised already.
  bool abort = false;
  if (Progress_) Progress_(100, abort);
  if (abort) throw EAbUserAbort();
}

void TDecodedOutput::Write(const uint8_t* data, size_t count) {
  UpdateCrc32Block(Crc_, data, count);
  while (count > 0) {
    const size_t piece = std::min(count, LargestWrite);
    Destination_.WriteBuffer(data, static_cast<int32_t>(piece));
    data += piece;
    count -= piece;
  }
}

// ---- bzip2 -------------------------------------------------------------------------------

namespace {

std::string Bzip2Reason(int code) {
  switch (code) {
    case BZ_DATA_ERROR: return "bzip2 data integrity error";
    case BZ_DATA_ERROR_MAGIC: return "not bzip2 data (bad signature)";
    case BZ_MEM_ERROR: return "bzip2 cannot allocate memory";
    case BZ_PARAM_ERROR: return "bzip2 parameter error";
    case BZ_CONFIG_ERROR: return "bzip2 library is misconfigured";
    default: return "bzip2 error " + std::to_string(code);
  }
}

// libbz2's stream, ended however the decoding ends.
struct TBzip2Stream {
  bz_stream Stream{};
  bool Open = false;
  void Start() {
    std::memset(&Stream, 0, sizeof Stream);
    const int result = BZ2_bzDecompressInit(&Stream, 0, 0);
    if (result != BZ_OK) throw EAbDamagedData(Bzip2Reason(result));
    Open = true;
  }
  void End() {
    if (Open) BZ2_bzDecompressEnd(&Stream);
    Open = false;
  }
  ~TBzip2Stream() { End(); }
};

}  // namespace

uint32_t DecodeBzip2Data(TPackedInput& input, TDecodedOutput& output, int64_t /*unpackedSize*/) {
  const auto in = Block(InputBlockSize);
  const auto out = Block(OutputBlockSize);
  TBzip2Stream bz;
  bz.Start();
  size_t pending = 0;  // input bytes read but not yet taken by the library
  const uint8_t* next = in.get();
  bool outputFull = false;  // the last call may have more to give without new input
  for (;;) {
    if (pending == 0 && !outputFull) {
      pending = static_cast<size_t>(input.Read(in.get(), InputBlockSize));
      next = in.get();
      if (pending == 0) throw EAbDamagedData("bzip2 data ends early");
    }
    bz.Stream.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(next));
    bz.Stream.avail_in = static_cast<unsigned>(pending);
    bz.Stream.next_out = reinterpret_cast<char*>(out.get());
    bz.Stream.avail_out = static_cast<unsigned>(OutputBlockSize);
    const int result = BZ2_bzDecompress(&bz.Stream);
    next = reinterpret_cast<const uint8_t*>(bz.Stream.next_in);
    pending = bz.Stream.avail_in;
    outputFull = bz.Stream.avail_out == 0;
    output.Write(out.get(), OutputBlockSize - bz.Stream.avail_out);
    if (result == BZ_STREAM_END) {
      // Streams written one after another (as parallel compressors do) decode
      // as one; anything else after the first stream is judged as a stream.
      if (pending == 0 && input.AtEnd()) break;
      bz.End();
      bz.Start();
      continue;
    }
    if (result != BZ_OK) throw EAbDamagedData(Bzip2Reason(result));
  }
  return output.Crc();
}

// ---- LZMA and xz ------------------------------------------------------------------------

namespace {

// format: "LZMA" or "xz".
std::string LzmaReason(lzma_ret code, const std::string& format) {
  switch (code) {
    case LZMA_DATA_ERROR: return format + " data is corrupt";
    case LZMA_FORMAT_ERROR: return "not " + format + " data (bad signature)";
    case LZMA_OPTIONS_ERROR: return "unsupported " + format + " options";
    case LZMA_BUF_ERROR: return format + " data ends early";
    case LZMA_MEM_ERROR: return format + " cannot allocate memory";
    case LZMA_MEMLIMIT_ERROR: return "memory usage limit reached";
    case LZMA_UNSUPPORTED_CHECK: return "unsupported integrity check";
    default: return "liblzma error " + std::to_string(static_cast<int>(code));
  }
}

struct TLzmaStream {
  lzma_stream Stream = LZMA_STREAM_INIT;
  ~TLzmaStream() { lzma_end(&Stream); }
};

// Runs an initialised liblzma decoder over the input, starting with the
// pending bytes at start of the input block in: the data ends where the
// decoder says so. Input left over after that is not looked at.
void RunLzmaDecoder(lzma_stream& stream, const std::string& format, TPackedInput& input, TDecodedOutput& output,
                    uint8_t* in, size_t start = 0, size_t pending = 0) {
  const auto out = Block(OutputBlockSize);
  lzma_action action = LZMA_RUN;
  stream.next_in = in + start;
  stream.avail_in = pending;
  for (;;) {
    if (stream.avail_in == 0 && action == LZMA_RUN) {
      stream.next_in = in;
      stream.avail_in = static_cast<size_t>(input.Read(in, InputBlockSize));
      // Told once the input is used up, the decoder can tell a stream that
      // ends there from one cut short.
      if (stream.avail_in == 0) action = LZMA_FINISH;
    }
    stream.next_out = out.get();
    stream.avail_out = OutputBlockSize;
    const lzma_ret result = lzma_code(&stream, action);
    output.Write(out.get(), OutputBlockSize - stream.avail_out);
    if (result == LZMA_STREAM_END) return;
    if (result == LZMA_MEMLIMIT_ERROR) throw EAbDecoderMemoryLimit();
    if (result != LZMA_OK) throw EAbDamagedData(LzmaReason(result, format));
  }
}

}  // namespace

uint32_t DecodeLzmaData(TPackedInput& input, TDecodedOutput& output, int64_t unpackedSize) {
  // In front of the raw LZMA data: the version of the LZMA library that wrote
  // it (2 bytes), the size of the properties (2 bytes, 5) and the properties.
  // It is read with the first block of the data.
  const auto in = Block(InputBlockSize);
  constexpr int32_t HeaderSize = 9;
  int32_t got = 0;
  while (got < HeaderSize) {
    const int32_t n = input.Read(in.get() + got, InputBlockSize - got);
    if (n == 0) throw EAbDamagedData("LZMA header is cut short");
    got += n;
  }
  const uint8_t* header = in.get();
  if (header[2] != 5 || header[3] != 0) throw EAbDamagedData("unsupported LZMA options");

  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  const lzma_ret decoded = lzma_properties_decode(&filters[0], nullptr, header + 4, 5);
  if (decoded != LZMA_OK) throw EAbDamagedData(LzmaReason(decoded, "LZMA"));
  lzma_options_lzma options = *static_cast<lzma_options_lzma*>(filters[0].options);
  free(filters[0].options);

  // The output never passes the declared size, so no match reaches further
  // back: a larger dictionary would only cost memory.
  const uint64_t declared = static_cast<uint64_t>(std::max<int64_t>(0, unpackedSize));
  options.dict_size = static_cast<uint32_t>(
      std::max<uint64_t>(LZMA_DICT_SIZE_MIN, std::min<uint64_t>(options.dict_size, declared)));
  if (options.dict_size > MemoryLimitForDecoders) throw EAbDecoderMemoryLimit();
  // The data ends at the declared size; an end marker there (general-purpose
  // flag bit 1) is taken as well, and anywhere else is damage.
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  options.ext_size_low = static_cast<uint32_t>(declared & 0xFFFFFFFFu);
  options.ext_size_high = static_cast<uint32_t>(declared >> 32);
  filters[0] = {LZMA_FILTER_LZMA1EXT, &options};

  TLzmaStream lzma;
  const lzma_ret started = lzma_raw_decoder(&lzma.Stream, filters);
  if (started != LZMA_OK) throw EAbDamagedData(LzmaReason(started, "LZMA"));
  RunLzmaDecoder(lzma.Stream, "LZMA", input, output, in.get(), HeaderSize, static_cast<size_t>(got - HeaderSize));
  return output.Crc();
}

uint32_t DecodeXzData(TPackedInput& input, TDecodedOutput& output, int64_t /*unpackedSize*/) {
  TLzmaStream lzma;
  const lzma_ret started = lzma_stream_decoder(&lzma.Stream, XzMemoryLimit, LZMA_CONCATENATED);
  if (started != LZMA_OK) throw EAbDamagedData(LzmaReason(started, "xz"));
  const auto in = Block(InputBlockSize);
  RunLzmaDecoder(lzma.Stream, "xz", input, output, in.get());
  return output.Crc();
}

// ---- Zstandard ----------------------------------------------------------------------------

namespace {

// libzstd's code for a frame whose window is larger than the limit
// (ZSTD_error_frameParameter_windowTooLarge, a value the library keeps).
constexpr size_t ZstandardWindowTooLarge = static_cast<size_t>(-16);

struct TZstandardStream {
  ZSTD_DCtx* Context = ZSTD_createDCtx();
  ~TZstandardStream() { ZSTD_freeDCtx(Context); }
};

}  // namespace

uint32_t DecodeZstandardData(TPackedInput& input, TDecodedOutput& output, int64_t /*unpackedSize*/) {
  TZstandardStream zstd;
  if (zstd.Context == nullptr) throw EAbDamagedData("Zstandard cannot allocate memory");
  ZSTD_DCtx_setParameter(zstd.Context, ZSTD_d_windowLogMax, ZstandardWindowLogLimit);
  const auto in = Block(InputBlockSize);
  const size_t outSize = ZSTD_DStreamOutSize();
  const auto out = Block(outSize);
  ZSTD_inBuffer source{in.get(), 0, 0};
  bool anyInput = false;
  bool outputFull = false;  // the last call may have more to give without new input
  // A call that ends a frame returns 0; a later call that neither takes
  // input nor gives output (after a full block) says nothing new.
  bool frameEnded = false;
  for (;;) {
    if (source.pos == source.size && !outputFull) {
      source.size = static_cast<size_t>(input.Read(in.get(), InputBlockSize));
      source.pos = 0;
      if (source.size == 0) break;
      anyInput = true;
    }
    ZSTD_outBuffer target{out.get(), outSize, 0};
    const size_t taken = source.pos;
    const size_t result = ZSTD_decompressStream(zstd.Context, &target, &source);
    if (ZSTD_isError(result)) {
      if (result == ZstandardWindowTooLarge) throw EAbDecoderMemoryLimit();
      throw EAbDamagedData(ZSTD_getErrorName(result));
    }
    output.Write(out.get(), target.pos);
    outputFull = target.pos == target.size;
    if (result == 0)
      frameEnded = true;
    else if (source.pos != taken || target.pos != 0)
      frameEnded = false;
  }
  if (!anyInput || !frameEnded) throw EAbDamagedData("Zstandard data ends early");
  return output.Crc();
}
