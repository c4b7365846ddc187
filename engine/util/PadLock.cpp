/*
 * Counts the entries made into Section_; a release at count zero does nothing.
 */
#include "engine/util/PadLock.h"

TAbPadLock::TAbPadLock() = default;
TAbPadLock::~TAbPadLock() = default;

void TAbPadLock::SetLocked(bool value) {
  if (value) {
    if (Host::IsMultiThread()) {
      Section_.Enter();
      ++Count_;
    }
  } else if (Count_ > 0) {
    --Count_;
    Section_.Leave();
  }
}
