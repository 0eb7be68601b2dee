// Runs of both Windows programs at once in one folder, under Wine: each
// may find that another has already removed what it set out to remove.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"
#include "tests/windows/program_chosen.h"
#include "tests/windows/work_folders.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Names = std::vector<std::string>;

class RacingRunsTest : public ProgramTest {
 protected:
  void SetUp() override { SkipUnlessUnderWine(); }
};

// An old CAS.DBF gives way to cas.dbf in every run at once: one moves it
// into its work folder and deletes it there, and the others, which opened
// it too, find it gone. That is its delete done, not a failure, and each
// run leaves no work folder behind.
TEST_F(RacingRunsTest, RunsAtOnceOverAnOldShortNameInOtherLettersAllSucceed) {
  const fs::path binary = std::getenv("DBFSHORT_BINARY");
  const fs::path programs[] = {fs::path(binary).replace_extension(".com"),
                               fs::path(binary).replace_extension(".exe")};
  for (const fs::path& program : programs) {
    ASSERT_TRUE(fs::is_regular_file(program)) << program;
  }
  const std::string table = PatternContent(1 << 20, 23);
  WriteFile(folder_ / kCasTable, table);
  constexpr int kRounds = 15;
  constexpr int kRunsAtOnce = 6;
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(folder_ / "cas.dbf");
    WriteFile(folder_ / "CAS.DBF", "old copy");
    std::vector<std::unique_ptr<StartedRun>> runs;
    for (int run = 0; run < kRunsAtOnce; ++run) {
      const ProgramChosen chosen(programs[run % 2]);
      runs.push_back(std::make_unique<StartedRun>(folder_));
    }
    for (auto& run : runs) ExpectSilentSuccess(run->Wait(kWaitForARun));
    EXPECT_EQ(ListFolder(folder_), (Names{"cas.dbf", kCasTable}));
    EXPECT_TRUE(ReadFile(folder_ / "cas.dbf") == table);
  }
}

}  // namespace
}  // namespace dbfshort
