// The Windows layer's waits and retries, tested natively: how long each
// waits for another program, and when it gives up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/waits.h"

namespace dbfshort::windows_layer {
namespace {

std::vector<std::uint32_t> Schedule(std::uint32_t budget_ms) {
  std::vector<std::uint32_t> waits;
  for (int retry = 0;; ++retry) {
    const std::optional<std::uint32_t> wait = BackoffWait(retry, budget_ms);
    if (!wait) return waits;
    waits.push_back(*wait);
    if (retry > 1000) return waits;  // a schedule without end
  }
}

TEST(BackoffWaitTest, DoublesFromFiftyMillisecondsToOneSecondWithinBudget) {
  struct Case {
    std::uint32_t budget_ms;
    std::vector<std::uint32_t> waits;
  };
  const Case cases[] = {
      {kHeldFileBudgetMs,
       {50, 100, 200, 400, 800, 1000, 1000, 1000, 1000, 1000, 1000, 1000,
        1000}},
      {2000, {50, 100, 200, 400, 800}},
      {1550, {50, 100, 200, 400, 800}},
      {49, {}},
      {0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Schedule(c.budget_ms), c.waits) << c.budget_ms;
  }
}

TEST(RetryWhileHeldTest, TriesAgainOnlyWhileAnotherProgramHoldsTheFile) {
  struct Case {
    // The errors the step gives in turn; its last one for good.
    std::vector<std::uint32_t> errors;
    std::uint32_t budget_ms;
    std::uint32_t result;
    int calls;
  };
  const Case cases[] = {
      {{0}, kHeldFileBudgetMs, 0, 1},
      {{kErrorAccessDenied}, kHeldFileBudgetMs, kErrorAccessDenied, 1},
      {{kErrorSharingViolation, kErrorLockViolation, 0}, 150, 0, 3},
      {{kErrorSharingViolation, kErrorFileNotFound},
       150,
       kErrorFileNotFound,
       2},
      // Held past its budget: two waits of 50 and 100 ms, then its report.
      {{kErrorSharingViolation}, 150, kErrorSharingViolation, 3},
      {{kErrorLockViolation}, 0, kErrorLockViolation, 1},
  };
  for (const Case& c : cases) {
    int calls = 0;
    const std::uint32_t result = RetryWhileHeld(
        [&] {
          const std::size_t turn =
              std::min<std::size_t>(calls++, c.errors.size() - 1);
          return c.errors[turn];
        },
        c.budget_ms);
    EXPECT_EQ(result, c.result) << c.errors.front() << " " << c.budget_ms;
    EXPECT_EQ(calls, c.calls) << c.errors.front() << " " << c.budget_ms;
  }
  // Once the user asked the run to stop, a held file is waited for no more.
  // Last, as the stop is for the rest of the run.
  StopWaitingForOthers();
  int calls = 0;
  EXPECT_EQ(RetryWhileHeld([&] {
              ++calls;
              return kErrorSharingViolation;
            }),
            kErrorSharingViolation);
  EXPECT_EQ(calls, 1);
}

TEST(RemoveClearingBetweenTest, EveryTryEndsWithARemoval) {
  // A work folder that goes once empty: the deletes of the files left in
  // it are lost the first `lost_clears` times (a file system that let go of
  // them late), and a removal is refused the first `refused_removals` times
  // (another program holds the folder) even when empty.
  struct Case {
    bool files_left;
    int lost_clears;
    int refused_removals;
    std::uint32_t budget_ms;
    bool gone;
    std::string calls;  // R a removal, C a clear, in turn
  };
  const Case cases[] = {
      {false, 0, 0, kHeldFileBudgetMs, true, "R"},
      // No budget for a wait: the clear is still followed by a removal.
      {true, 0, 0, 0, true, "RCR"},
      {true, 2, 0, 150, true, "RCRCRCR"},
      {true, 5, 0, 150, false, "RCRCRCR"},
      {false, 1, 2, 150, true, "RCRCR"},
      {false, 0, 2, 0, false, "RCR"},
  };
  for (const Case& c : cases) {
    bool files_left = c.files_left;
    int lost_clears = c.lost_clears;
    int refused_removals = c.refused_removals;
    std::string calls;
    const bool gone = RemoveClearingBetween(
        [&] {
          calls += 'R';
          if (refused_removals > 0) {
            --refused_removals;
            return true;
          }
          return files_left;
        },
        [&] {
          calls += 'C';
          if (lost_clears > 0) {
            --lost_clears;
          } else {
            files_left = false;
          }
        },
        c.budget_ms);
    EXPECT_EQ(gone, c.gone) << c.calls;
    EXPECT_EQ(calls, c.calls) << c.calls;
  }
}

}  // namespace
}  // namespace dbfshort::windows_layer
