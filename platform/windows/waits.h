#ifndef DBFSHORT_PLATFORM_WINDOWS_WAITS_H_
#define DBFSHORT_PLATFORM_WINDOWS_WAITS_H_

// Every wait of the Windows layer and when it gives up: for a step that a
// racing run can overtake, for a file that another program holds, and none
// at all once the user has asked the run to stop.

#include <windows.h>

#include <cstdint>
#include <optional>

#include "platform/windows/error_rules.h"

namespace dbfshort::windows_layer {

// How often a step that a racing run can overtake is tried again, and the
// short wait before the next try (well under a second in all).
inline constexpr int kRaceAttempts = 64;
void WaitBeforeAttempt(int attempt);

// Once the user has asked the run to stop (a progress window's Cancel), no
// step waits any longer for another program: the run ends at the next step
// that would, as the user asked.
void StopWaitingForOthers();
bool StoppedWaitingForOthers();

// Runs `step` (giving 0 or an error) again while it fails because another
// program holds its file, waiting longer each time (BackoffWait), up to
// `budget_ms` in all; gives its last result.
template <typename Step>
DWORD RetryWhileHeld(Step step, std::uint32_t budget_ms = kHeldFileBudgetMs) {
  for (int retry = 0;; ++retry) {
    const DWORD error = step();
    if (!HeldByAnother(error) || StoppedWaitingForOthers()) return error;
    const std::optional<std::uint32_t> wait = BackoffWait(retry, budget_ms);
    if (!wait) return error;
    Sleep(*wait);
  }
}

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_WAITS_H_
