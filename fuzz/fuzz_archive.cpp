// libFuzzer target for the whole program path: the input is written as a.zip
// into a scan folder and unpacked in process exactly as `brindleway DIR -R`
// does. FuzzProgramCommon.h holds the run and the checks made after it.
#include "fuzz/FuzzProgramCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bwfuzz::TScratch& s = bwfuzz::Scratch("fuzz_archive");
  bwfuzz::ResetScanFolder(s);
  bwfuzz::WriteInput(s, s.In / "a.zip", data, size);
  bwfuzz::RunAndCheck(s);
  return 0;
}
