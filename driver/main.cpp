// The program's entry point: fills the message table, then runs the batch
// driver on the command line.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "driver/Brindleway.h"
#include "engine/util/AbConst.h"

int main(int argc, char** argv) {
  InitMessages();
  std::vector<std::string> args;
  for (int i = 1; i < argc && i <= 2; ++i) args.emplace_back(argv[i]);
  try {
    // No archive job is wired in yet: each queued path is only taken off the queue.
    return RunBrindleway(args, [](TRunState& state, const std::string& path) {
      const int index = state.ArchiveQueue.IndexOf(path);
      if (index >= 0) state.ArchiveQueue.Delete(index);
    });
  } catch (const std::exception& e) {
    // Nothing is expected to get here: every archive job catches its own failures.
    std::fprintf(stderr, "Brindleway stopped: %s\n", e.what());
    return 1;
  }
}
