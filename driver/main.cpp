// The program's entry point: fills the message table, then runs the batch
// driver on the command line, on one worker or on several.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "driver/ArchiveJob.h"
#include "driver/BatchRun.h"
#include "driver/ParallelRun.h"
#include "engine/util/Messages.h"
#include "platform/Host.h"

int main(int argc, char** argv) {
  InitMessages();
  // An interrupted run leaves no temporary file behind.
  Host::InstallInterruptCleanup();
  std::vector<std::string> args;
  for (int i = 1; i < argc && i <= 2; ++i) args.emplace_back(argv[i]);
  try {
    TRunState state;
    if (PrepareRun(args, state)) {
      const int workers = WorkerCount();
      if (workers <= 1 || !RunInParallel(state, workers)) {
        // One console for the whole run: its archive percentage carries
        // over from one archive to the next.
        TDirectOutput output(state.Pauses);
        while (state.ArchiveQueue.Count() > 0) UnpackArchive(state, output, state.ArchiveQueue.Item(0));
      }
    }
    Host::FlushOut();
    return 0;
  } catch (const std::exception& e) {
    // Nothing is expected to get here: every archive job catches its own failures.
    Host::FlushOut();
    std::fprintf(stderr, "Brindleway stopped: %s\n", e.what());
    return 1;
  }
}
