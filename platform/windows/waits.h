#ifndef DBFSHORT_PLATFORM_WINDOWS_WAITS_H_
#define DBFSHORT_PLATFORM_WINDOWS_WAITS_H_

// Every wait and retry of the Windows layer, and when each gives up: a step
// that a racing run can overtake, a fresh name that another run took first,
// a file or folder that another program holds, and no wait at all for
// others once the user has asked the run to stop. Plain C++, so that the
// policies are tested on any machine.

#include <cstdint>
#include <optional>

#include "platform/windows/error_rules.h"

namespace dbfshort::windows_layer {

// How often a step that a racing run can overtake is tried again, and the
// short wait before the next try (well under a second in all).
inline constexpr int kRaceAttempts = 64;
void WaitBeforeAttempt(int attempt);

// How many fresh temporary names are tried where each one found taken
// (another run's, or a name the run gave before that is back) before the
// step fails.
inline constexpr int kFreshNameAttempts = 100;

// The budget for a file another program holds (robocopy and MSBuild's Copy
// wait too), and for a work folder that a file deleted while another
// program holds it keeps from going: a file system may let go of the run's
// own files late too (FUSE closes them after the call returns, and
// smbnetfs refuses to remove a file it still has open).
inline constexpr std::uint32_t kHeldFileBudgetMs = 10000;

// How long to wait, in milliseconds, before retry number `retry` (0 the
// first) of a step that another program holds up: 50 ms, doubling up to 1 s,
// for as long as the waits add up to no more than `budget_ms`; nothing once
// the next would pass it.
std::optional<std::uint32_t> BackoffWait(int retry, std::uint32_t budget_ms);

// Waits `milliseconds`; for 0, lets any other thread that is ready run.
void SleepFor(std::uint32_t milliseconds);

// Runs `step` (true: try again) again while it asks to, waiting longer each
// time (BackoffWait), up to `budget_ms` in all.
template <typename Step>
void RetryWithBackoff(Step step, std::uint32_t budget_ms = kHeldFileBudgetMs) {
  for (int retry = 0; step(); ++retry) {
    const std::optional<std::uint32_t> wait = BackoffWait(retry, budget_ms);
    if (!wait) return;
    SleepFor(*wait);
  }
}

// Removes what `remove` removes (giving whether it stays yet), with
// `clear` between tries removing again what keeps it there, waiting
// longer each time (BackoffWait), up to `budget_ms` in all; gives whether
// it went. Every try ends with a removal: given up on just after a clear,
// what was cleared would keep standing, emptied, for want of one more try.
template <typename Remove, typename Clear>
bool RemoveClearingBetween(Remove remove, Clear clear,
                           std::uint32_t budget_ms = kHeldFileBudgetMs) {
  bool stays = remove();
  RetryWithBackoff(
      [&] {
        if (!stays) return false;
        clear();
        stays = remove();
        return stays;
      },
      budget_ms);
  return !stays;
}

// Once the user has asked the run to stop (a progress window's Cancel), no
// step waits any longer for another program: the run ends at the next step
// that would, as the user asked.
void StopWaitingForOthers();
bool StoppedWaitingForOthers();

// Runs `step` (giving 0 or an error) again while it fails because another
// program holds its file (RetryWithBackoff), unless the user asked the run
// to stop; gives its last result.
template <typename Step>
auto RetryWhileHeld(Step step, std::uint32_t budget_ms = kHeldFileBudgetMs) {
  decltype(step()) error{};
  RetryWithBackoff(
      [&] {
        error = step();
        return HeldByAnother(error) && !StoppedWaitingForOthers();
      },
      budget_ms);
  return error;
}

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_WAITS_H_
