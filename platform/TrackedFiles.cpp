// The table of temporary files of the run, shared by the hosts: their
// interrupt handlers remove what it holds.
#include "platform/Host.h"
#include "platform/HostShared.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace Host {

namespace {

// The tracked temporary files. An interrupt handler may run at any moment, so
// the table is fixed in size and each slot says by an atomic state whether
// its path may be read: a slot is filled while it is "writing" and only then
// made "ready"; a handler reads ready slots only.
// Room for two at once for each of the most workers a run starts (32).
constexpr int kTrackedSlots = 64;
enum : int { kSlotFree = 0, kSlotWriting = 1, kSlotReady = 2 };
struct TTrackedSlot {
  std::atomic<int> State{kSlotFree};
  char Path[MaxPathLength + 1];
};
TTrackedSlot TrackedFiles[kTrackedSlots];
// Workers track and forget files at once: one at a time changes the table,
// so that none reads a path that another is writing. The handler takes no
// lock; it reads only the ready slots.
std::mutex TableLock;

}  // namespace

void RemoveTrackedFiles(void (*remove)(const char* path)) {
  for (TTrackedSlot& slot : TrackedFiles)
    if (slot.State.load(std::memory_order_acquire) == kSlotReady) remove(slot.Path);
}

void TrackTempFile(const std::string& path) {
  if (path.empty() || path.size() > MaxPathLength) return;
  std::lock_guard<std::mutex> lock(TableLock);
  for (TTrackedSlot& slot : TrackedFiles) {
    int expected = kSlotFree;
    if (!slot.State.compare_exchange_strong(expected, kSlotWriting, std::memory_order_acq_rel)) continue;
    std::memcpy(slot.Path, path.c_str(), path.size() + 1);
    slot.State.store(kSlotReady, std::memory_order_release);
    return;
  }
  // Every slot is taken: only happens with more temporary files open at once
  // than the program ever makes; such a file is then not removed on an interrupt.
}

void ForgetTempFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(TableLock);
  for (TTrackedSlot& slot : TrackedFiles) {
    int expected = kSlotReady;
    if (slot.State.load(std::memory_order_acquire) != kSlotReady || path != slot.Path) continue;
    if (slot.State.compare_exchange_strong(expected, kSlotWriting, std::memory_order_acq_rel))
      slot.State.store(kSlotFree, std::memory_order_release);
  }
}

int TrackedTempFileCount() {
  int count = 0;
  for (const TTrackedSlot& slot : TrackedFiles)
    if (slot.State.load(std::memory_order_acquire) != kSlotFree) ++count;
  return count;
}

}  // namespace Host
