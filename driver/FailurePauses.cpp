/*
 * Grants each pause out of one millisecond budget under a lock, then flushes and waits with the
 * lock released.
 */
#include "driver/FailurePauses.h"

#include <algorithm>
#include <utility>

#include "platform/Host.h"

TFailurePauses::TFailurePauses() : TFailurePauses(Host::OutputIsTerminal(), Host::Pause) {}

TFailurePauses::TFailurePauses(bool wanted, std::function<void(int milliseconds)> wait, int budget)
    : Wanted_(wanted), Wait_(std::move(wait)), Left_(budget) {}

void TFailurePauses::Take(int milliseconds) {
  if (!Wanted_ || milliseconds <= 0) return;
  int granted = 0;
  {
    std::lock_guard<std::mutex> lock(Mutex_);
    // With 300 left, a request for 1000 is granted 300, and later ones return without waiting.
    granted = std::min(milliseconds, Left_);
    Left_ -= granted;
  }
  if (granted <= 0) return;
  Host::FlushOut();
  Wait_(granted);
}
