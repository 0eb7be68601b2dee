// Every wait of the Windows layer and when it gives up.

#include "platform/windows/waits.h"

#include <algorithm>
#include <atomic>

namespace dbfshort::windows_layer {
namespace {
// Set by the progress thread after the run's own mark of the stop (release),
// so that a step this cuts short finds that mark when it fails (acquire).
std::atomic<bool> stopped_waiting_for_others{false};
}  // namespace

void StopWaitingForOthers() {
  stopped_waiting_for_others.store(true, std::memory_order_release);
}

bool StoppedWaitingForOthers() {
  return stopped_waiting_for_others.load(std::memory_order_acquire);
}

void WaitBeforeAttempt(int attempt) {
  Sleep(static_cast<DWORD>(std::min(attempt, 10)));
}

}  // namespace dbfshort::windows_layer
