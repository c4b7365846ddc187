// libFuzzer target: reduce (methods 2 to 5) on any input; flags bits 3-4 pick
// the factor.
#include "fuzz/FuzzLegacyCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t method = static_cast<uint8_t>(2 + ((data[0] >> 3) & 3));
  return bwfuzz::RunLegacy(data, size, method, 0, 0);
}
