// The program's entry point: fills the message table, then runs the batch
// driver on the command line with the archive job.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "driver/ArchiveJob.h"
#include "driver/BatchRun.h"
#include "engine/util/Messages.h"
#include "platform/Host.h"

int main(int argc, char** argv) {
  InitMessages();
  // An interrupted run leaves no temporary file behind.
  Host::InstallInterruptCleanup();
  std::vector<std::string> args;
  for (int i = 1; i < argc && i <= 2; ++i) args.emplace_back(argv[i]);
  try {
    // One progress object for the whole run: its archive percentage carries
    // over from one archive to the next.
    TProgress progress;
    return RunBrindleway(args, [&progress](TRunState& state, const std::string& path) {
      UnpackArchive(state, progress, path);
    });
  } catch (const std::exception& e) {
    // Nothing is expected to get here: every archive job catches its own failures.
    std::fprintf(stderr, "Brindleway stopped: %s\n", e.what());
    return 1;
  }
}
