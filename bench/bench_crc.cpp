// CRC-32 throughput over 64 MiB: the engine's UpdateCrc32Block (and its
// table-driven fallback) against zlib's crc32 in the same run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/util/Crc32.h"

namespace {

// Filled on the first call from a fixed seed, so every benchmark in every run reads the same
// bytes. Callers fetch it before their timing loop, which keeps the generation out of the measured
// time.
const std::vector<uint8_t>& Data() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> bytes(64u << 20);
    std::mt19937_64 random(42);
    // Eight bytes are stored per step without a bounds check, so the size must stay a multiple of
    // 8.
    for (size_t i = 0; i < bytes.size(); i += 8) {
      const uint64_t v = random();
      // Lowest byte first by shifting, so the content does not depend on the host's byte order.
      for (size_t k = 0; k < 8; ++k) bytes[i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    return bytes;
  }();
  return data;
}

void BM_UpdateCrc32Block(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    uint32_t crc = 0xFFFFFFFFu;
    UpdateCrc32Block(crc, data.data(), data.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_UpdateCrc32Portable(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    uint32_t crc = 0xFFFFFFFFu;
    Crc32Detail::UpdateCrc32Portable(crc, data.data(), data.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

// The 16-bit-count entry in 65535-byte calls, as the decoders use it.
void BM_UpdateCrc32Buffer(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    uint32_t crc = 0xFFFFFFFFu;
    // The CRC carries over from call to call. 65535 is the largest count a uint16_t holds:
    // 67108864 bytes make 1024 full calls and a last one of 1024 bytes.
    for (size_t at = 0; at < data.size(); at += 65535) {
      const size_t n = std::min<size_t>(65535, data.size() - at);
      UpdateCrc32Buffer(crc, data.data() + at, static_cast<uint16_t>(n));
    }
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    // With a null buffer zlib returns its starting value, 0; it does the inversions before and
    // after itself.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32_z(crc, data.data(), data.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

// Both give the same value, or the comparison means nothing.
void BM_SameValue(benchmark::State& state) {
  const auto& data = Data();
  uint32_t ours = 0xFFFFFFFFu;
  UpdateCrc32Block(ours, data.data(), data.size());
  const uLong theirs = crc32_z(crc32(0L, Z_NULL, 0), data.data(), data.size());
  // Our running value starts at all ones and is left uninverted, so it must be complemented before
  // it can equal zlib's finished one.
  if ((~ours) != static_cast<uint32_t>(theirs)) state.SkipWithError("CRC-32 values differ from zlib");
  for (auto _ : state) benchmark::DoNotOptimize(ours);
}

}  // namespace

// The comparison happens outside the timed loop, so one iteration is enough.
BENCHMARK(BM_SameValue)->Iterations(1);
BENCHMARK(BM_UpdateCrc32Block)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateCrc32Buffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateCrc32Portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
