// A run allowed few open files: the copies it makes ahead of their names
// are bounded by what it has, and every table is still copied.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

struct BoundCase {
  const char* title;
  int tables;
  std::size_t size;
  const char* limit;  // what prlimit sets, or nothing
};

const BoundCase kBoundCases[] = {
    // Two descriptors a copy made ahead: some 20 at a time.
    {"ByOpenFiles", 300, 1024, "--nofile=100:100"},
};

class BoundedBatchTest : public testing::TestWithParam<BoundCase> {};

TEST_P(BoundedBatchTest, EveryTableIsCopied) {
  const BoundCase& c = GetParam();
  if (RunsUnderWine()) GTEST_SKIP() << "a POSIX limit";
  TemporaryFolder sandbox;
  const fs::path folder = sandbox / "run";
  fs::create_directory(folder);
  for (int number = 0; number < c.tables; ++number) {
    WriteFile(folder / NumberedTable(number), PatternContent(c.size, number));
    if (number % 2 == 0) WriteFile(folder / NumberedCopy(number), "old");
  }
  std::unique_ptr<ScopedLauncher> limited;
  if (*c.limit != '\0') {
    limited = std::make_unique<ScopedLauncher>(
        sandbox.path(), std::string("prlimit ") + c.limit);
    if (!limited->Works()) GTEST_SKIP() << "prlimit (util-linux) is missing";
  }

  const RunResult result = RunDbfshortWithin(folder, kRunLimit);

  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  for (int number = 0; number < c.tables; ++number) {
    ASSERT_TRUE(ReadFile(folder / NumberedCopy(number)) ==
                ReadFile(folder / NumberedTable(number)))
        << NumberedCopy(number);
  }
  EXPECT_EQ(ListFolder(folder).size(), 2u * c.tables);
}

INSTANTIATE_TEST_SUITE_P(Made, BoundedBatchTest, testing::ValuesIn(kBoundCases),
                         [](const testing::TestParamInfo<BoundCase>& info) {
                           return std::string(info.param.title);
                         });

}  // namespace
}  // namespace dbfshort
