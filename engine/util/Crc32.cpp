#include "engine/util/Crc32.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

//
// Two fast forms give the same values as the byte step of Crc32Table:
//  - slicing by 16: sixteen tables, where table k advances a byte that still
//    has k more bytes to pass through the register, so one step takes 16
//    bytes with 16 independent look-ups instead of a chain of 16 dependent
//    ones. The tables are built at compile time from Crc32Table.
//  - carry-less multiplication (x86 PCLMULQDQ), chosen at run time when the
//    processor has it: four 128-bit lanes are folded forward over 64 bytes at
//    a time by multiplying with x^(512+-64) mod P, then folded to one lane,
//    reduced to 64 bits and brought to 32 bits by a Barrett reduction. The
//    constants are the standard ones for the reflected polynomial 0xEDB88320.
//    Where the processor multiplies 256-bit vectors (VPCLMULQDQ with AVX2),
//    long blocks first go through eight lanes held in four vectors, folded
//    over 128 bytes at a time with x^(1024+-32) mod P, then into the four.

namespace {

using SliceTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr SliceTables MakeSliceTables() {
  SliceTables t{};
  t[0] = Crc32Table;
  for (size_t k = 1; k < 16; ++k)
    for (size_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ Crc32Table[t[k - 1][n] & 0xFF];
  return t;
}

constexpr SliceTables kSlice = MakeSliceTables();

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint32_t CrcBytes(uint32_t c, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) c = Crc32Table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c;
}

uint32_t CrcSliced(uint32_t c, const uint8_t* p, size_t n) {
  if constexpr (std::endian::native != std::endian::little) return CrcBytes(c, p, n);
  while (n >= 16) {
    const uint32_t a = Load32(p) ^ c;
    const uint32_t b = Load32(p + 4);
    const uint32_t d = Load32(p + 8);
    const uint32_t e = Load32(p + 12);
    c = kSlice[15][a & 0xFF] ^ kSlice[14][(a >> 8) & 0xFF] ^ kSlice[13][(a >> 16) & 0xFF] ^ kSlice[12][a >> 24] ^
        kSlice[11][b & 0xFF] ^ kSlice[10][(b >> 8) & 0xFF] ^ kSlice[9][(b >> 16) & 0xFF] ^ kSlice[8][b >> 24] ^
        kSlice[7][d & 0xFF] ^ kSlice[6][(d >> 8) & 0xFF] ^ kSlice[5][(d >> 16) & 0xFF] ^ kSlice[4][d >> 24] ^
        kSlice[3][e & 0xFF] ^ kSlice[2][(e >> 8) & 0xFF] ^ kSlice[1][(e >> 16) & 0xFF] ^ kSlice[0][e >> 24];
    p += 16;
    n -= 16;
  }
  return CrcBytes(c, p, n);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BW_CRC_CLMUL 1

alignas(16) const uint64_t k1k2[2] = {0x0154442bd4, 0x01c6e41596};  // fold by 64 bytes
alignas(16) const uint64_t k3k4[2] = {0x01751997d0, 0x00ccaa009e};  // fold by 16 bytes
alignas(16) const uint64_t k5k0[2] = {0x0163cd6124, 0x0000000000};  // 128 to 64 bits
alignas(16) const uint64_t poly[2] = {0x01db710641, 0x01f7011641};  // P and its Barrett mu

// Four lanes that hold the bytes before p, then the n bytes at p (a multiple
// of 16), folded into the 32-bit register.
__attribute__((target("pclmul,sse4.1"))) inline uint32_t FinishClmul(__m128i x1, __m128i x2, __m128i x3, __m128i x4,
                                                                    const uint8_t* p, size_t n) {
  __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));

  while (n >= 64) {
    const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    const __m128i x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
    const __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
    const __m128i x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
    x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
    x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00)));
    x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10)));
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20)));
    x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30)));
    p += 64;
    n -= 64;
  }

  // Four lanes into one.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  for (const __m128i next : {x2, x3, x4}) {
    const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, next), x5);
  }
  // The remaining 16-byte blocks.
  while (n >= 16) {
    const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), x5);
    p += 16;
    n -= 16;
  }

  // 128 bits to 64.
  __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x10);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x5);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x5 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, low32);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_xor_si128(x1, x5);

  // Barrett reduction to 32 bits.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x5 = _mm_and_si128(x1, low32);
  x5 = _mm_clmulepi64_si128(x5, x0, 0x10);
  x5 = _mm_and_si128(x5, low32);
  x5 = _mm_clmulepi64_si128(x5, x0, 0x00);
  x1 = _mm_xor_si128(x1, x5);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// Folds n bytes (n >= 64, a multiple of 16) into the register.
__attribute__((target("pclmul,sse4.1"))) uint32_t CrcClmul(uint32_t crc, const uint8_t* p, size_t n) {
  __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00));
  const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10));
  const __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20));
  const __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30));
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
  return FinishClmul(x1, x2, x3, x4, p + 64, n - 64);
}

__attribute__((target("avx2"))) inline __m256i LoadWide(const uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Each of the two lanes in a vector moved forward by the distance that k
// stands for, and added to next.
__attribute__((target("vpclmulqdq,avx2"))) inline __m256i FoldWide(__m256i lanes, __m256i k, __m256i next) {
  return _mm256_xor_si256(
      _mm256_xor_si256(_mm256_clmulepi64_epi128(lanes, k, 0x00), _mm256_clmulepi64_epi128(lanes, k, 0x11)), next);
}

// The same for one 128-bit lane.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i k, __m128i lane, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)), next);
}

// The same for n >= 128 with 256-bit multiplications: eight lanes, two in
// each vector (bytes 0-15 and 16-31 of the vector's 32).
__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) uint32_t CrcWideClmul(uint32_t crc, const uint8_t* p,
                                                                               size_t n) {
  const __m256i k = _mm256_setr_epi64x(0x01e88ef372, 0x014a7fe880, 0x01e88ef372, 0x014a7fe880);  // 128 bytes
  __m256i y0 = _mm256_xor_si256(LoadWide(p), _mm256_setr_epi32(static_cast<int>(crc), 0, 0, 0, 0, 0, 0, 0));
  __m256i y1 = LoadWide(p + 32);
  __m256i y2 = LoadWide(p + 64);
  __m256i y3 = LoadWide(p + 96);
  p += 128;
  n -= 128;
  while (n >= 128) {
    y0 = FoldWide(y0, k, LoadWide(p));
    y1 = FoldWide(y1, k, LoadWide(p + 32));
    y2 = FoldWide(y2, k, LoadWide(p + 64));
    y3 = FoldWide(y3, k, LoadWide(p + 96));
    p += 128;
    n -= 128;
  }
  // Eight lanes into four: lanes 0-3 (the first 64 bytes) moved forward by 64
  // bytes onto lanes 4-7.
  const __m128i k64 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  const __m128i x1 = Fold(k64, _mm256_castsi256_si128(y0), _mm256_castsi256_si128(y2));
  const __m128i x2 = Fold(k64, _mm256_extracti128_si256(y0, 1), _mm256_extracti128_si256(y2, 1));
  const __m128i x3 = Fold(k64, _mm256_castsi256_si128(y1), _mm256_castsi256_si128(y3));
  const __m128i x4 = Fold(k64, _mm256_extracti128_si256(y1, 1), _mm256_extracti128_si256(y3, 1));
  return FinishClmul(x1, x2, x3, x4, p, n);
}

bool HasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

bool HasWideClmul() {
  static const bool has = HasClmul() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
  return has;
}
#endif

}  // namespace

void Crc32Detail::UpdateCrc32Portable(uint32_t& crc, const void* buffer, size_t count) {
  crc = CrcSliced(crc, static_cast<const uint8_t*>(buffer), count);
}

void UpdateCrc32Block(uint32_t& crc, const void* buffer, size_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint32_t c = crc;
#ifdef BW_CRC_CLMUL
  if (count >= 64 && HasClmul()) {
    const size_t folded = count & ~size_t{15};
    c = count >= 256 && HasWideClmul() ? CrcWideClmul(c, p, folded) : CrcClmul(c, p, folded);
    p += folded;
    count -= folded;
  }
#endif
  crc = CrcSliced(c, p, count);
}

void UpdateCrc32Buffer(uint32_t& crc, const void* buffer, uint16_t count) {
  UpdateCrc32Block(crc, buffer, count);
}
