// Every wait and retry of the Windows layer, and when each gives up.

#include "platform/windows/waits.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace dbfshort::windows_layer {
namespace {
// Set by the progress thread after the run's own mark of the stop (release),
// so that a step this cuts short finds that mark when it fails (acquire).
std::atomic<bool> stopped_waiting_for_others{false};
}  // namespace

void WaitBeforeAttempt(int attempt) {
  SleepFor(static_cast<std::uint32_t>(std::min(attempt, 10)));
}

std::optional<std::uint32_t> BackoffWait(int retry, std::uint32_t budget_ms) {
  constexpr std::uint32_t kFirst = 50;
  constexpr std::uint32_t kLongest = 1000;
  std::uint32_t waited = 0;
  std::uint32_t wait = kFirst;
  for (int earlier = 0; earlier < retry; ++earlier) {
    waited += wait;
    if (waited > budget_ms) return std::nullopt;
    wait = std::min(wait * 2, kLongest);
  }
  if (waited + wait > budget_ms) return std::nullopt;
  return wait;
}

void SleepFor(std::uint32_t milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

void StopWaitingForOthers() {
  stopped_waiting_for_others.store(true, std::memory_order_release);
}

bool StoppedWaitingForOthers() {
  return stopped_waiting_for_others.load(std::memory_order_acquire);
}

}  // namespace dbfshort::windows_layer
