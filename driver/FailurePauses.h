// The pauses after archives that failed, as a run takes them. A pause lets a
// person read an archive's failure report before it scrolls away, so it is
// taken only when standard output is a terminal, and a whole run pauses for
// at most RunBudget milliseconds: a tree full of broken archives does not
// stall it, and past the budget the reports go on without pausing. The
// console text is the same either way. One object serves a run; it is asked
// where the pause is taken (the console's thread of a run on several
// workers, the worker that writes straight to the console otherwise), so
// the budget counts the pauses in the order the console plays them.
#pragma once

#include <functional>
#include <mutex>

class TFailurePauses {
public:
  static constexpr int RunBudget = 5000;

  // The run's pauses: only when standard output is a terminal, waited with
  // Host::Pause.
  TFailurePauses();
  // wanted: whether pauses are taken at all; wait: how a pause is waited.
  TFailurePauses(bool wanted, std::function<void(int milliseconds)> wait, int budget = RunBudget);
  TFailurePauses(const TFailurePauses&) = delete;
  TFailurePauses& operator=(const TFailurePauses&) = delete;

  // Shows what was written, then waits the given time, or what the budget
  // has left of it; nothing when pauses are not wanted or the budget is
  // spent. Safe from any thread.
  void Take(int milliseconds);

private:
  const bool Wanted_;
  const std::function<void(int)> Wait_;
  std::mutex Mutex_;
  int Left_;
};
