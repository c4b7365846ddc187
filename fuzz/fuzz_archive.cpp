// libFuzzer target for the whole program path: the input is written as a.zip
// into a scan folder and unpacked in process exactly as `brindleway DIR -R`
// does (scan, queue, one job per archive, nested archives), without the
// pause after a failed archive. After each input the target checks what
// users rely on and aborts when it does not hold:
//  - nothing is created or changed outside the scan folder (the set-up holds
//    a sibling folder, and a symbolic link to it inside the scan folder);
//  - no temporary file is left, beside the targets or in TMPDIR;
//  - nothing printed holds a raw control byte (other than the line ends and
//    the carriage return that starts a progress line).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "driver/ArchiveJob.h"
#include "driver/BatchRun.h"
#include "engine/util/Messages.h"
#include "platform/Host.h"

namespace fs = std::filesystem;

namespace {

struct TScratch {
  fs::path Root;
  fs::path In;
  fs::path Outside;
  fs::path Temp;
  int SavedStdout = -1;
  FILE* Printed = nullptr;
};

TScratch& Scratch() {
  static TScratch scratch = [] {
    TScratch s;
    const char* shm = "/dev/shm";
    const fs::path base = fs::is_directory(shm) ? fs::path(shm) : fs::temp_directory_path();
    s.Root = base / ("bw-fuzz-archive-" + std::to_string(::getpid()));
    s.In = s.Root / "in";
    s.Outside = s.Root / "outside";
    s.Temp = s.Root / "tmp";
    fs::remove_all(s.Root);
    fs::create_directories(s.In);
    fs::create_directories(s.Outside);
    fs::create_directories(s.Temp);
    ::setenv("TMPDIR", s.Temp.c_str(), 1);
    InitMessages();
    // What the program prints goes to a file of its own, read back per input.
    s.Printed = std::tmpfile();
    s.SavedStdout = ::dup(STDOUT_FILENO);
    return s;
  }();
  return scratch;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_archive: %s\n", what.c_str());
  std::abort();
}

void Check(TScratch& s) {
  // Only the scan folder, the sibling and the temporary folder at the top.
  for (const auto& e : fs::directory_iterator(s.Root)) {
    const fs::path p = e.path();
    if (p != s.In && p != s.Outside && p != s.Temp) Fail("created outside the scan folder: " + p.string());
  }
  if (!fs::is_empty(s.Outside)) Fail("written through the link into the sibling folder");
  if (!fs::is_empty(s.Temp)) Fail("a temporary file was left in TMPDIR");
  // Every temporary file the program makes is tracked until it is removed
  // or renamed into place.
  if (Host::TrackedTempFileCount() != 0) Fail("a temporary file was left beside a target");
  if (!fs::is_symlink(s.In / "link")) Fail("the link in the scan folder was replaced");
  // The printed text.
  std::fflush(stdout);
  const long length = std::ftell(s.Printed);
  std::rewind(s.Printed);
  std::string printed(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (!printed.empty() && std::fread(printed.data(), 1, printed.size(), s.Printed) != printed.size())
    Fail("could not read back what was printed");
  for (unsigned char c : printed)
    if ((c < 0x20 && c != '\r' && c != '\n') || c == 0x7F) Fail("a raw control byte was printed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TScratch& s = Scratch();
  // A fresh scan folder: only the link to the sibling folder.
  for (const auto& e : fs::directory_iterator(s.In)) fs::remove_all(e.path());
  fs::create_directory_symlink(s.Outside, s.In / "link");
  {
    FILE* archive = std::fopen((s.In / "a.zip").c_str(), "wb");
    if (archive == nullptr) Fail("cannot write the input");
    if (size > 0) std::fwrite(data, 1, size, archive);
    std::fclose(archive);
  }
  // Standard output into the capture file, from its start.
  std::fflush(stdout);
  if (::ftruncate(::fileno(s.Printed), 0) != 0) Fail("cannot reset the capture file");
  std::rewind(s.Printed);
  ::dup2(::fileno(s.Printed), STDOUT_FILENO);

  TProgress progress;
  progress.FailurePause = 0;
  RunBrindleway({s.In.string(), "-R"}, [&progress](TRunState& state, const std::string& path) {
    UnpackArchive(state, progress, path);
  });
  std::fflush(stdout);
  ::dup2(s.SavedStdout, STDOUT_FILENO);
  Check(s);
  return 0;
}
