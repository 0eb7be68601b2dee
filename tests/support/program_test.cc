#include "tests/support/program_test.h"

namespace dbfshort::testing_support {
namespace fs = std::filesystem;

namespace {

// GTEST_SKIP returns from the function it stands in, which must give void.
void Skip(const std::string& why) { GTEST_SKIP() << why; }

}  // namespace

void ExpectSilentSuccess(const RunResult& result) {
  EXPECT_FALSE(result.timed_out) << "the run hung";
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

bool SkipUnlessUnderWine() {
  if (RunsUnderWine()) return false;
  Skip(
      "runs only against the Windows build under Wine "
      "(tests/windows/run-under-wine.sh sets it up)");
  return true;
}

bool SkipUnderWine(const std::string& why) {
  if (!RunsUnderWine()) return false;
  Skip(why);
  return true;
}

ProgramTest::ProgramTest(const std::string& folder_name)
    : folder_(folder_name.empty() ? sandbox_.path() : sandbox_ / folder_name) {
  fs::create_directories(folder_);
}

RunResult ProgramTest::Run(const std::vector<std::string>& arguments) const {
  return RunDbfshortWithin(folder_, run_limit_, arguments);
}

}  // namespace dbfshort::testing_support
