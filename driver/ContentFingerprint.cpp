/*
 * Reads a file once, front to back, in 64 KiB blocks and runs a byte count, a CRC-32 and a
 * word-wise hash over them side by side.
 */
#include "driver/ContentFingerprint.h"

#include <cstring>
#include <vector>

#include "engine/util/Crc32.h"
#include "platform/Errors.h"
#include "platform/Streams.h"

bool FingerprintOf(const std::string& path, TContentFingerprint& fingerprint) {
  constexpr int32_t BlockSize = 1 << 16;
  constexpr uint64_t FnvPrime = 0x100000001B3ull;
  try {
    TFileStream file(path, fmOpenRead | fmShareDenyNone);
    // The 8 spare bytes leave room for the zero padding after a full block.
    std::vector<uint8_t> block(BlockSize + 8, 0);
    uint32_t crc = 0xFFFFFFFFu;
    uint64_t hash = 0xCBF29CE484222325ull;
    int64_t size = 0;
    for (;;) {
      const int32_t got = file.Read(block.data(), BlockSize);
      if (got <= 0) break;
      size += got;
      UpdateCrc32Block(crc, block.data(), static_cast<size_t>(got));
      // The last word of a block is padded with zeros; the size tells such
      // files apart.
      std::memset(block.data() + got, 0, 8);
      // With 13 bytes read, the second word takes 5 of them and 3 zeros.
      for (int32_t i = 0; i < got; i += 8) {
        uint64_t word;
        std::memcpy(&word, block.data() + i, 8);
        hash = (hash ^ word) * FnvPrime;
      }
    }
    // Set only after the last read, so a read error midway leaves the caller's fingerprint
    // unchanged.
    fingerprint.Size = size;
    fingerprint.Crc32 = crc ^ 0xFFFFFFFFu;
    fingerprint.Hash = hash;
    return true;
  } catch (const EBaseException&) {
    return false;
  }
}
