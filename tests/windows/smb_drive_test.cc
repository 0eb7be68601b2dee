// dbfshort under Wine on a drive mapped to a Samba share through smbnetfs,
// as a user maps a share. Needs root, smbd, smbclient and smbnetfs; skipped
// otherwise.
//
// There no file can be renamed: smbnetfs refuses to rename a file that is
// open (EBUSY, which Wine reports as a lock violation), and Wine opens a
// file to rename it, by its handle or by its name (MoveFileExW) alike. So
// no copy can get its name, and a run ends with its report; what it must
// still keep is what a failed run promises.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/smb_share.h"
#include "tests/support/tables.h"
#include "tests/windows/mapped_drive.h"
#include "tests/windows/work_folders.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Names = std::vector<std::string>;

constexpr int kTables = 4;
constexpr std::size_t kTableSize = 256 << 10;

std::string Content(int table) {
  return PatternContent(kTableSize, static_cast<unsigned>(table));
}

// A run with an old copy in other letters, in the same letters, and with
// none: each ends with one report and status 1, its tables untouched, each
// short name holding its old file or nothing, and no work folder left,
// though the copies made ahead of the refused move were never moved.
TEST(SmbDriveTest, ARefusedMoveEndsTheRunAndLeavesNoWorkFolder) {
  if (SkipUnlessUnderWine()) return;
  SmbShare share;
  if (share.path().empty()) GTEST_SKIP() << "SMB share: " << share.why_not();
  const MappedDrive drive(share.path());
  ASSERT_TRUE(drive.mapped()) << "no free drive letter in the Wine prefix";
  const fs::path served = share.served() / "a";
  const std::string a = std::string(1, drive.letter()) + ":\\a";
  for (const std::string old : {"CAS.DBF", "cas.dbf", ""}) {
    SCOPED_TRACE(old.empty() ? "no old copy" : old);
    fs::remove_all(served);
    fs::create_directory(served);
    for (int i = 0; i < kTables; ++i) {
      AddTable(served, NumberedTable(i), Content(i));
    }
    AddTable(served, kCasTable);
    if (!old.empty()) WriteFile(served / old, "old copy");
    Names before = ListFolder(served);

    const RunResult result = RunDbfshortWithin(share.path(), kRunLimit, {a});

    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.err.starts_with("dbfshort: cannot ")) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
        << result.err;
    for (const std::string& work : WorkFoldersIn(served)) {
      ADD_FAILURE() << "work folder " << work << " left, holding "
                    << testing::PrintToString(ListFolder(served / work));
    }
    Names after = ListFolder(served);
    if (!old.empty() && after.size() < before.size()) {
      before.erase(std::find(before.begin(), before.end(), old));
    }
    EXPECT_EQ(after, before) << "only the old copy may have gone";
    if (fs::exists(served / "cas.dbf")) {
      EXPECT_EQ(ReadFile(served / "cas.dbf"), "old copy");
    }
    for (int i = 0; i < kTables; ++i) {
      EXPECT_TRUE(ReadFile(served / NumberedTable(i)) == Content(i)) << i;
    }
  }
}

}  // namespace
}  // namespace dbfshort
