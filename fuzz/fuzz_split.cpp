// libFuzzer target for split sets through the whole program path: the input
// after its first byte is cut in two, the first part written as a.z01 and
// the rest as a.zip, into a scan folder that is then unpacked in process as
// `brindleway DIR -R` does, with the checks of fuzz_archive
// (FuzzProgramCommon.h). The first byte picks the cut: byte / 255 of the
// way through the rest; 255 makes the whole rest a.z01 and leaves a.zip out
// (a set that lost its last part).
#include "fuzz/FuzzProgramCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bwfuzz::TScratch& s = bwfuzz::Scratch("fuzz_split");
  const size_t rest = size - 1;
  const bool lastPartMissing = data[0] == 255;
  const size_t cut = rest * data[0] / 255;
  bwfuzz::ResetScanFolder(s);
  bwfuzz::WriteInput(s, s.In / "a.z01", data + 1, cut);
  if (!lastPartMissing) bwfuzz::WriteInput(s, s.In / "a.zip", data + 1 + cut, rest - cut);
  bwfuzz::RunAndCheck(s);
  return 0;
}
