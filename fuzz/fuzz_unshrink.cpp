// libFuzzer target: shrink (method 1) on any input.
#include "fuzz/FuzzLegacyCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return bwfuzz::RunLegacy(data, size, 1, 0, 0);
}
