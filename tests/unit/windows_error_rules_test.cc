// The Windows layer's rules for the errors its calls give, tested natively:
// they decide for systems and servers that Wine does not behave like.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/windows/error_rules.h"

namespace dbfshort {
namespace {

constexpr std::uint32_t kFileNotFound = 2;
constexpr std::uint32_t kDiskFull = 112;
constexpr std::uint32_t kNotSameDevice = 17;

TEST(FolderFlushUnsupportedTest, OnlyTheErrorsOfFileSystemsThatCannot) {
  struct Case {
    std::uint32_t error;
    bool opened;
    bool unsupported;
  };
  const Case cases[] = {
      {kErrorInvalidFunction, true, true},
      {kErrorInvalidFunction, false, true},
      {kErrorNotSupported, true, true},
      {kErrorInvalidParameter, true, true},
      // Older Samba: the open for adding files succeeds, the flush is
      // refused.
      {kErrorAccessDenied, true, true},
      // Refused at the open, it is the folder's own permission.
      {kErrorAccessDenied, false, false},
      {kFileNotFound, false, false},
      {kDiskFull, true, false},
      {kErrorSharingViolation, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderFlushUnsupported(c.error, c.opened), c.unsupported)
        << c.error << (c.opened ? " after the open" : " at the open");
  }
}

TEST(ExtendedFormRefusedTest, FallsBackOnlyWhereTheFormIsNotTaken) {
  struct Case {
    std::uint32_t error;
    bool refused;
  };
  const Case cases[] = {
      {kErrorInvalidParameter, true},  // a class the system does not know
      {kErrorNotSupported, true},
      {kErrorInvalidFunction, true},
      {kErrorFileSystemLimitation, true},  // exFAT, some servers
      // Failures the older form would meet just the same.
      {kErrorAccessDenied, false},
      {kErrorSharingViolation, false},
      {kFileNotFound, false},
      {kNotSameDevice, false},
      {kDiskFull, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtendedFormRefused(c.error), c.refused) << c.error;
  }
}

TEST(ClearReadOnlyBeforeRetryTest, EveryTimeWithTheOlderRenameOnceWithTheNew) {
  struct Case {
    std::uint32_t error;
    bool extended_rename;
    bool cleared_before;
    bool clear;
  };
  const Case cases[] = {
      {kErrorAccessDenied, false, false, true},
      // A racing run may have put its read-only copy there since.
      {kErrorAccessDenied, false, true, true},
      // Windows 10 1607 to 1803 ignore the flag that ignores the bit.
      {kErrorAccessDenied, true, false, true},
      {kErrorAccessDenied, true, true, false},
      // The bit is not what holds the file.
      {kErrorSharingViolation, false, false, false},
      {kErrorSharingViolation, true, false, false},
      {kFileNotFound, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        ClearReadOnlyBeforeRetry(c.error, c.extended_rename, c.cleared_before),
        c.clear)
        << c.error << " extended " << c.extended_rename << " cleared "
        << c.cleared_before;
  }
}

TEST(HeldByAnotherTest, SharingAndLockViolations) {
  EXPECT_TRUE(HeldByAnother(kErrorSharingViolation));
  EXPECT_TRUE(HeldByAnother(kErrorLockViolation));
  EXPECT_FALSE(HeldByAnother(kErrorAccessDenied));
  EXPECT_FALSE(HeldByAnother(kFileNotFound));
  EXPECT_FALSE(HeldByAnother(0));
}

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
      {kWorkFolderBudgetMs, {50, 100, 200, 400, 800}},
      {1550, {50, 100, 200, 400, 800}},
      {49, {}},
      {0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Schedule(c.budget_ms), c.waits) << c.budget_ms;
  }
}

}  // namespace
}  // namespace dbfshort
