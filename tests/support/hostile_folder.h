#ifndef DBFSHORT_TESTS_SUPPORT_HOSTILE_FOLDER_H_
#define DBFSHORT_TESTS_SUPPORT_HOSTILE_FOLDER_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"

namespace dbfshort::testing_support {

// A folder to run in, beside a folder "outside" it, both in a sandbox whose
// listing shows anything written next to the run's folder.
class HostileEntriesTest : public testing::Test {
 protected:
  explicit HostileEntriesTest(const std::string& folder_name = "run")
      : folder_(sandbox_ / folder_name), outside_(sandbox_ / "outside") {
    std::filesystem::create_directory(folder_);
    std::filesystem::create_directory(outside_);
    WriteFile(outside_ / "precious", "outside the folder");
    outside_before_ = ReadFolderState(outside_);
  }

  void AddTable(const std::string& name) {
    WriteFile(folder_ / name, "table " + name);
  }
  RunResult Run() { return RunDbfshortWithin(folder_, kRunLimit); }
  void ExpectSilentSuccess(const RunResult& result) {
    EXPECT_FALSE(result.timed_out) << "the run hung";
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
  }
  // Nothing outside the run's folder changed or appeared.
  void ExpectNothingWrittenOutside() {
    std::vector<std::string> expected = {"outside",
                                         folder_.filename().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListFolder(sandbox_.path()), expected);
    EXPECT_EQ(ReadFolderState(outside_), outside_before_);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
  }

  TemporaryFolder sandbox_;
  std::filesystem::path folder_;
  std::filesystem::path outside_;
  FolderState outside_before_;
};

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_SUPPORT_HOSTILE_FOLDER_H_
