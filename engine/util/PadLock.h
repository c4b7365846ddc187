// The archive lock: a recursive lock that only takes effect once the process
// runs more than one thread.
#pragma once

#include <cstdint>
#include "platform/Host.h"

// A recursive lock that only takes effect once the process runs more than one thread.
class TAbPadLock {
public:
  TAbPadLock();
  ~TAbPadLock();
  TAbPadLock(const TAbPadLock&) = delete;
  TAbPadLock& operator=(const TAbPadLock&) = delete;

  void SetLocked(bool value);
  bool GetLocked() const { return Count_ > 0; }
  int32_t Count() const { return Count_; }

private:
  Host::TCriticalSection Section_;
  int32_t Count_ = 0;
};
