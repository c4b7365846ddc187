// libFuzzer target: implode (method 6) on any input; flags bit 3 picks the
// dictionary (4 or 8 KiB), bit 4 the tree count (2 or 3), and bit 5 takes
// both codes as raw values from byte 4 instead.
#include "fuzz/FuzzLegacyCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  uint8_t dictionary = (data[0] & 8) ? 2 : 1;
  uint8_t trees = (data[0] & 16) ? 3 : 2;
  if (data[0] & 32) {
    dictionary = data[4] & 3;
    trees = static_cast<uint8_t>(data[4] >> 2);
  }
  return bwfuzz::RunLegacy(data, size, 6, dictionary, trees);
}
