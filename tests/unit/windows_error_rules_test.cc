// The Windows layer's rules for the errors its calls give, tested natively:
// they decide for systems and servers that Wine does not behave like.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/windows/error_rules.h"

namespace dbfshort::windows_layer {
namespace {

constexpr std::uint32_t kNotSameDevice = 17;

TEST(ErrorFamiliesTest, EachListHoldsWhatItsNameSays) {
  struct Case {
    std::uint32_t error;
    bool not_found;
    bool leads_nowhere;
    bool names_nothing;
    bool listing_ended;
    bool refused_by_class;
  };
  const Case cases[] = {
      {kErrorFileNotFound, true, true, true, true, false},
      {kErrorPathNotFound, true, true, true, false, false},
      // A loop of links: the link is there, and leads nowhere.
      {kErrorCantResolveFilename, false, true, false, false, false},
      {kErrorNoMoreFiles, false, false, false, true, false},
      // Only a typed path can name no drive, no share or no server.
      {kErrorInvalidName, false, false, true, false, false},
      {kErrorBadPathname, false, false, true, false, false},
      {kErrorInvalidDrive, false, false, true, false, false},
      {kErrorNotReady, false, false, true, false, false},
      {kErrorBadNetPath, false, false, true, false, false},
      {kErrorBadNetName, false, false, true, false, false},
      {kErrorBadDevType, false, false, true, false, false},
      {kErrorDirectory, false, false, true, false, false},
      {kErrorInvalidFunction, false, false, false, false, true},
      {kErrorNotSupported, false, false, false, false, true},
      {kErrorInvalidParameter, false, false, false, false, true},
      // exFAT's refusal of POSIX semantics: the extended forms' alone.
      {kErrorFileSystemLimitation, false, false, false, false, false},
      // Failures that say something stands there.
      {kErrorAccessDenied, false, false, false, false, false},
      {kErrorSharingViolation, false, false, false, false, false},
      {kErrorDiskFull, false, false, false, false, false},
      {0, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNotFound(c.error), c.not_found) << c.error;
    EXPECT_EQ(LeadsNowhere(c.error), c.leads_nowhere) << c.error;
    EXPECT_EQ(NamesNothing(c.error), c.names_nothing) << c.error;
    EXPECT_EQ(ListingEnded(c.error), c.listing_ended) << c.error;
    EXPECT_EQ(IsRefusedByClass(c.error), c.refused_by_class) << c.error;
  }
}

TEST(IsDiskFullTest, BothCodesOfAFullVolumeAndNoOther) {
  const struct {
    std::uint32_t error;
    bool full;
  } cases[] = {{kErrorDiskFull, true},      {kErrorHandleDiskFull, true},
               {kErrorAccessDenied, false}, {kErrorFileNotFound, false},
               {kErrorHandleEof, false},    {0, false}};
  for (const auto& c : cases) EXPECT_EQ(IsDiskFull(c.error), c.full) << c.error;
}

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
      {kErrorFileNotFound, false, false},
      {kErrorDiskFull, true, false},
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
      {kErrorFileNotFound, false},
      {kNotSameDevice, false},
      {kErrorDiskFull, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtendedFormRefused(c.error), c.refused) << c.error;
  }
}

TEST(TriesOlderDeleteFormTest, WhereTheFormIsNotTakenOrAMappedViewRefusesIt) {
  struct Case {
    std::uint32_t error;
    bool older;
  };
  const Case cases[] = {
      {kErrorInvalidParameter, true},  // a class or flag the system lacks
      {kErrorNotSupported, true},
      {kErrorInvalidFunction, true},
      {kErrorFileSystemLimitation, true},  // FAT, exFAT, some servers
      // STATUS_CANNOT_DELETE: a mapped view, which the POSIX form refuses
      // (or the read-only bit, which the older forms clear first).
      {kErrorAccessDenied, true},
      // Failures the older form would meet just the same.
      {kErrorSharingViolation, false},
      {kErrorFileNotFound, false},
      {kErrorDiskFull, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TriesOlderDeleteForm(c.error), c.older) << c.error;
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
      // FAT's answer for a read-only file at the destination.
      {kErrorAlreadyExists, false, false, true},
      {kErrorAlreadyExists, false, true, true},
      {kErrorAlreadyExists, true, false, true},
      {kErrorAlreadyExists, true, true, false},
      // The bit is not what holds the file.
      {kErrorSharingViolation, false, false, false},
      {kErrorSharingViolation, true, false, false},
      {kErrorFileNotFound, false, false, false},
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
  EXPECT_FALSE(HeldByAnother(kErrorFileNotFound));
  EXPECT_FALSE(HeldByAnother(0));
}

}  // namespace
}  // namespace dbfshort::windows_layer
