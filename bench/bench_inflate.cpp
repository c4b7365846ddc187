// Inflate throughput against zlib (and libdeflate when present) on the same
// data in one run: a mixed 64 MiB corpus of text-like and binary-like
// content, compressed by zlib (raw deflate, 32 KiB window) at levels 1, 6
// and 9, and by 7-Zip as Deflate and as Deflate64 (when 7zz is installed)
// to compare the two modes of the same decoder on the same data.
//
// The product decodes through its own streams: the compressed data is read
// from a file stream, the output goes to a stream that discards it. zlib
// inflates from memory into a 64 KiB buffer that is reused; its figures are
// given without and with a CRC-32 over the output (Inflate always keeps one).
// Throughput is output bytes per second.
//
// Also reported once (as counters of BM_Inflate): the decoder's peak heap use
// beyond its output window, measured by counting allocations during a call.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#ifdef BW_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "engine/inflate/Inflate.h"
#include "engine/util/Crc32.h"
#include "platform/Streams.h"

// ---- Heap accounting --------------------------------------------------------------

namespace {
std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_current{0};
std::atomic<int64_t> g_peak{0};
}  // namespace

// The replacements take memory from malloc and count its usable size.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
__attribute__((noinline)) void* operator new(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (g_counting.load(std::memory_order_relaxed)) {
    const int64_t now = g_current += static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
  }
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
__attribute__((noinline)) void operator delete(void* ptr) noexcept {
  if (!ptr) return;
  if (g_counting.load(std::memory_order_relaxed)) g_current -= static_cast<int64_t>(malloc_usable_size(ptr));
  std::free(ptr);
}
void operator delete[](void* ptr) noexcept { operator delete(ptr); }
void operator delete(void* ptr, size_t) noexcept { operator delete(ptr); }
void operator delete[](void* ptr, size_t) noexcept { operator delete(ptr); }
#pragma GCC diagnostic pop

namespace {

// ---- The corpus ---------------------------------------------------------------------

struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

// Text-like: words of a skewed vocabulary in lines, with numbers and markup.
void AppendText(std::string& out, Rng& rng, size_t bytes) {
  static std::vector<std::string> vocabulary = [] {
    std::vector<std::string> v;
    Rng r;
    r.s = 77;
    for (int i = 0; i < 4000; ++i) {
      std::string w;
      const int len = 2 + static_cast<int>(r.Next() % 9);
      for (int k = 0; k < len; ++k) w.push_back(static_cast<char>('a' + r.Next() % 26));
      v.push_back(w);
    }
    return v;
  }();
  const size_t end = out.size() + bytes;
  int column = 0;
  while (out.size() < end) {
    // Skewed choice: common words far more often than rare ones.
    const uint64_t a = rng.Next();
    const size_t index = static_cast<size_t>((a % 4000) * ((a >> 32) % 4000) / 4000);
    const std::string& w = vocabulary[index];
    out += w;
    column += static_cast<int>(w.size()) + 1;
    if (rng.Next() % 23 == 0) out += std::to_string(rng.Next() % 100000);
    if (column > 70) {
      out += (rng.Next() % 5 == 0) ? "</p>\r\n<p>" : "\r\n";
      column = 0;
    } else {
      out.push_back(' ');
    }
  }
  out.resize(end);
}

// Binary-like: records of slowly changing integers, small floats, ids, and
// stretches of noise (as in executables and databases with packed parts).
void AppendBinary(std::string& out, Rng& rng, size_t bytes) {
  const size_t end = out.size() + bytes;
  uint32_t counter = static_cast<uint32_t>(rng.Next());
  while (out.size() < end) {
    if (rng.Next() % 16 == 0) {
      const size_t noise = 64 + rng.Next() % 1024;
      for (size_t i = 0; i < noise; ++i) out.push_back(static_cast<char>(rng.Next()));
      continue;
    }
    counter += 1 + static_cast<uint32_t>(rng.Next() % 4);
    const float value = static_cast<float>(rng.Next() % 1000) / 8.0f;
    const uint16_t id = static_cast<uint16_t>(rng.Next() % 64);
    char record[16] = {};
    std::memcpy(record, &counter, 4);
    std::memcpy(record + 4, &value, 4);
    std::memcpy(record + 8, &id, 2);
    record[10] = static_cast<char>(id * 3);
    out.append(record, 16);
  }
  out.resize(end);
}

const std::string& Corpus() {
  static const std::string corpus = [] {
    std::string s;
    s.reserve(64u << 20);
    Rng rng;
    while (s.size() < (64u << 20)) {
      AppendText(s, rng, 1u << 20);
      AppendBinary(s, rng, 1u << 20);
    }
    s.resize(64u << 20);
    return s;
  }();
  return corpus;
}

std::string ZlibRawDeflate(const std::string& data, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A scratch folder for the compressed files, removed at exit.
struct TWorkDir {
  std::filesystem::path Path;
  TWorkDir() : Path(std::filesystem::temp_directory_path() / ("bw_bench_inflate_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(Path);
  }
  ~TWorkDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
};

std::filesystem::path WorkDir() {
  static const TWorkDir dir;
  return dir.Path;
}

// The raw compressed data of the single entry of a ZIP made by 7zz, or "".
std::string SevenZipRaw(const std::string& method) {
  const auto dir = WorkDir();
  const auto input = dir / "corpus.bin";
  if (!std::filesystem::exists(input)) {
    std::ofstream(input, std::ios::binary).write(Corpus().data(), static_cast<std::streamsize>(Corpus().size()));
  }
  const auto zip = dir / (method + ".zip");
  const std::string command = "cd '" + dir.string() + "' && 7zz a -tzip -mm=" + method + " '" + zip.string() +
                              "' corpus.bin > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::string();
  std::ifstream in(zip, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
  if (bytes.size() < 30 || u32(0) != 0x04034b50) return std::string();
  const size_t start = 30 + u16(26) + u16(28);
  return bytes.substr(start, u32(18));
}

struct Input {
  std::string Compressed;
  std::filesystem::path File;
  uint32_t Flags = 0;
};

// Compressed inputs by name, made on first use.
const Input& GetInput(const std::string& name) {
  static std::map<std::string, Input> inputs;
  auto it = inputs.find(name);
  if (it != inputs.end()) return it->second;
  Input in;
  if (name == "zlib1") in.Compressed = ZlibRawDeflate(Corpus(), 1);
  if (name == "zlib6") in.Compressed = ZlibRawDeflate(Corpus(), 6);
  if (name == "zlib9") in.Compressed = ZlibRawDeflate(Corpus(), 9);
  if (name == "7z-deflate") in.Compressed = SevenZipRaw("Deflate");
  if (name == "7z-deflate64") {
    in.Compressed = SevenZipRaw("Deflate64");
    in.Flags = dhEnhancedDeflate;
  }
  in.File = WorkDir() / (name + ".raw");
  std::ofstream(in.File, std::ios::binary).write(in.Compressed.data(), static_cast<std::streamsize>(in.Compressed.size()));
  return inputs.emplace(name, std::move(in)).first->second;
}

// A destination that keeps nothing.
class TDiscardStream : public TStream {
public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    Position_ += count;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    Position_ = origin == TSeekOrigin::soBeginning ? offset : Position_ + offset;
    return Position_;
  }

private:
  int64_t Position_ = 0;
};

const char* const InputNames[] = {"zlib1", "zlib6", "zlib9", "7z-deflate", "7z-deflate64"};

void BM_Inflate(benchmark::State& state) {
  const Input& in = GetInput(InputNames[state.range(0)]);
  state.SetLabel(InputNames[state.range(0)]);
  if (in.Compressed.empty()) {
    state.SkipWithError("input not available (7zz missing?)");
    return;
  }
  const uint32_t expected = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(Corpus().data()), static_cast<uInt>(Corpus().size())));
  for (auto _ : state) {
    TFileStream source(in.File.string(), fmOpenRead);
    TDiscardStream destination;
    TAbDeflateHelper helper;
    helper.OptionFlags = in.Flags;
    if (Inflate(&source, &destination, &helper) != expected) state.SkipWithError("wrong CRC-32");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Corpus().size()));

  // Peak heap during one call, less the output window.
  {
    TFileStream source(in.File.string(), fmOpenRead);
    TDiscardStream destination;
    TAbDeflateHelper helper;
    helper.OptionFlags = in.Flags;
    g_current = 0;
    g_peak = 0;
    g_counting = true;
    Inflate(&source, &destination, &helper);
    g_counting = false;
    const int64_t window = (in.Flags & dhEnhancedDeflate) ? 98304 + 65538 : 65536 + 258;
    state.counters["heap_beyond_window_KiB"] = static_cast<double>(g_peak.load() - window) / 1024.0;
  }
}

void ZlibInflate(benchmark::State& state, bool withCrc) {
  const Input& in = GetInput(InputNames[state.range(0)]);
  state.SetLabel(InputNames[state.range(0)]);
  std::vector<unsigned char> out(65536);
  for (auto _ : state) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.Compressed.data()));
    z.avail_in = static_cast<uInt>(in.Compressed.size());
    uLong crc = 0;
    int rc;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      if (withCrc) crc = crc32(crc, out.data(), static_cast<uInt>(out.size() - z.avail_out));
      benchmark::DoNotOptimize(out.data());
    } while (rc == Z_OK);
    if (rc != Z_STREAM_END || z.total_out != Corpus().size()) state.SkipWithError("zlib failed");
    inflateEnd(&z);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Corpus().size()));
}
void BM_Zlib(benchmark::State& state) { ZlibInflate(state, false); }
void BM_ZlibWithCrc(benchmark::State& state) { ZlibInflate(state, true); }

#ifdef BW_HAVE_LIBDEFLATE
void BM_Libdeflate(benchmark::State& state) {
  const Input& in = GetInput(InputNames[state.range(0)]);
  state.SetLabel(InputNames[state.range(0)]);
  std::vector<char> out(Corpus().size());
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t produced = 0;
    if (libdeflate_deflate_decompress(d, in.Compressed.data(), in.Compressed.size(), out.data(), out.size(),
                                      &produced) != LIBDEFLATE_SUCCESS)
      state.SkipWithError("libdeflate failed");
    benchmark::DoNotOptimize(libdeflate_crc32(0, out.data(), produced));
  }
  libdeflate_free_decompressor(d);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Corpus().size()));
}
BENCHMARK(BM_Libdeflate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
#endif

// The checksum that Inflate keeps over its output, on its own: the share of
// Inflate's time that is not decoding.
void BM_Crc32Block(benchmark::State& state) {
  for (auto _ : state) {
    uint32_t crc = 0xFFFFFFFFu;
    UpdateCrc32Block(crc, Corpus().data(), Corpus().size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Corpus().size()));
}
BENCHMARK(BM_Crc32Block)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Inflate)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibWithCrc)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
