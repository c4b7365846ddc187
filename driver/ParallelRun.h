// The run on several workers. Archives of the queue are unpacked at once by
// as many threads as the process has CPUs, and the run still prints and
// leaves exactly what one worker would: the console writes each job's text
// in queue order (OrderedConsole.h), nested archives join the queue in the
// order one worker queues them, and two jobs that could touch the same files
// never run at the same time. Which jobs those are follows from their paths,
// before anything is read: a job writes only below its target folder and
// reads only its archive (and the split parts beside it).
#pragma once

#include <string>

#include "driver/BatchRun.h"

// How many workers a run uses: one per CPU the process may run on, at most
// MaxWorkers. The tests may set another number in the environment variable
// BRINDLEWAY_TEST_WORKERS, which changes the speed of a run, never its result.
int WorkerCount();
constexpr int MaxWorkers = 32;

// What a job may touch, as keys that compare the way the host's file system
// does at its most lenient (letter case ignored), each folder ending in a separator.
struct TJobFootprint {
  std::string Archive;  // the archive's path
  std::string Target;   // its target folder, with a separator at the end
  std::string Parent;   // the folder that holds the target folder
  bool ShortName = false;  // the target folder's name could be another's short name
  bool Exclusive = false;  // runs alone: it may ask on the console, or reads through a link
};
TJobFootprint FootprintOf(const std::string& archivePath);

// Whether the later job must wait for the earlier one: one writes where the
// other writes or reads.
bool JobsConflict(const TJobFootprint& earlier, const TJobFootprint& later);

// Unpacks the queue of a prepared run with the given number of workers (2
// or more) until it is empty. False, with nothing done, when the thread that
// writes the jobs' text in order could not be started: the caller runs the
// queue on one worker then.
bool RunInParallel(TRunState& state, int workers);
