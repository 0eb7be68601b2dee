#ifndef DBFSHORT_TESTS_SUPPORT_PROGRAM_TEST_H_
#define DBFSHORT_TESTS_SUPPORT_PROGRAM_TEST_H_

// What the tests of the built program share: a folder to run it in, and the
// words for what a run must show.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/tables.h"

namespace dbfshort::testing_support {

// The run ended by itself, succeeded and printed nothing.
void ExpectSilentSuccess(const RunResult& result);

// Each skips the test that calls it, from SetUp or its body, and says so:
// the caller returns at once when it does. SkipUnlessUnderWine is for the
// tests of what only the Windows build has; SkipUnderWine for what only
// Linux has, `why` naming it.
bool SkipUnlessUnderWine();
bool SkipUnderWine(const std::string& why);

// A test of the built program, run natively or (as
// tests/windows/run-under-wine.sh sets it up) as dbfshort.exe under Wine.
class ProgramTest : public testing::Test {
 protected:
  // The run's folder is the temporary `sandbox_` itself or, given a name,
  // a folder of that name in it.
  explicit ProgramTest(const std::string& folder_name = "");

  // Runs the program in `folder_`, killing it after `run_limit_`.
  RunResult Run(const std::vector<std::string>& arguments = {}) const;

  TemporaryFolder sandbox_;
  std::filesystem::path folder_;
  std::chrono::milliseconds run_limit_ = kWaitForARun;
};

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_SUPPORT_PROGRAM_TEST_H_
