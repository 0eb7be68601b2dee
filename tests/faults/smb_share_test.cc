// Runs the built program on a Samba share reached through smbnetfs, where
// copies are made under temporary names: a share refuses to delete a file
// that is open, and its server sets a file's write time when the file is
// closed. Needs root, smbd, smbclient and smbnetfs; skipped otherwise.

#include "tests/support/smb_share.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr int kTables = 8;
constexpr std::size_t kTableSize = 256 << 10;

void AddTables(const fs::path& folder) {
  for (int i = 0; i < kTables; ++i) {
    AddTable(folder, NumberedTable(i),
             PatternContent(kTableSize, static_cast<unsigned>(i)));
  }
}

// What makes a run fail after copies were made ahead of it, in the folder
// of the share that the run works in.
enum class Fault { kFolderAtALaterShortName, kShareFull };

struct FailedRunCase {
  const char* title;
  Fault fault;
};

void PrintTo(const FailedRunCase& c, std::ostream* out) { *out << c.title; }

class SmbFailedRunTest : public testing::TestWithParam<FailedRunCase> {};

TEST_P(SmbFailedRunTest, LeavesNoTemporary) {
  if (SkipUnderWine("smbnetfs is a Linux client")) return;
  SmbShare share;
  if (share.path().empty()) GTEST_SKIP() << "SMB share: " << share.why_not();
  fs::create_directory(share.served() / "run");
  const fs::path served = share.served() / "run";
  std::unique_ptr<TmpfsMount> full;
  if (GetParam().fault == Fault::kShareFull) {
    // Room for the tables and half of their copies.
    full = std::make_unique<TmpfsMount>(
        served, "size=" + std::to_string(kTables * kTableSize * 3 / 2));
    if (!full->mounted()) GTEST_SKIP() << "full share: " << full->why_not();
  }
  AddTables(served);
  if (GetParam().fault == Fault::kFolderAtALaterShortName) {
    fs::create_directory(served / NumberedCopy(kTables - 2));
  }

  const RunResult result = RunDbfshortWithin(share.path() / "run", kRunLimit);

  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_TRUE(result.err.starts_with("dbfshort: cannot copy '")) << result.err;
  EXPECT_EQ(TemporariesIn(served), std::vector<std::string>{})
      << "a failed run left copies under temporary names";
  for (int i = 0; i < kTables; ++i) {
    EXPECT_EQ(ReadFile(served / NumberedTable(i)),
              PatternContent(kTableSize, static_cast<unsigned>(i)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SmbFailedRunTest,
    testing::Values(FailedRunCase{"AFolderAtALaterShortName",
                                  Fault::kFolderAtALaterShortName},
                    FailedRunCase{"TheShareFull", Fault::kShareFull}),
    [](const testing::TestParamInfo<FailedRunCase>& info) {
      return std::string(info.param.title);
    });

TEST(SmbShareTest, CopiesKeepTheirTablesModificationTime) {
  if (SkipUnderWine("smbnetfs is a Linux client")) return;
  SmbShare share;
  if (share.path().empty()) GTEST_SKIP() << "SMB share: " << share.why_not();
  AddTables(share.served());
  // Whole seconds, each table its own: smbnetfs passes no finer time on.
  for (int i = 0; i < kTables; ++i) {
    const timespec times[2] = {{1000000000 + i, 0}, {978307200 + i * 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (share.served() / NumberedTable(i)).c_str(),
                        times, 0),
              0)
        << std::strerror(errno);
  }

  ExpectSilentSuccess(RunDbfshortWithin(share.path(), kRunLimit));

  // As the server keeps them, past smbnetfs's caches.
  for (int i = 0; i < kTables; ++i) {
    struct stat table;
    struct stat copy;
    ASSERT_EQ(stat((share.served() / NumberedTable(i)).c_str(), &table), 0);
    ASSERT_EQ(stat((share.served() / NumberedCopy(i)).c_str(), &copy), 0)
        << NumberedCopy(i) << " is missing";
    EXPECT_EQ(copy.st_mtim.tv_sec, table.st_mtim.tv_sec) << NumberedCopy(i);
    EXPECT_EQ(ReadFile(share.served() / NumberedCopy(i)),
              PatternContent(kTableSize, static_cast<unsigned>(i)));
  }
  EXPECT_EQ(TemporariesIn(share.served()), std::vector<std::string>{});
}

}  // namespace
}  // namespace dbfshort
