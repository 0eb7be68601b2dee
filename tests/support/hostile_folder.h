#ifndef DBFSHORT_TESTS_SUPPORT_HOSTILE_FOLDER_H_
#define DBFSHORT_TESTS_SUPPORT_HOSTILE_FOLDER_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"

namespace dbfshort::testing_support {

// A folder to run in, beside a folder "outside" it, both in a sandbox whose
// listing shows anything written next to the run's folder.
class HostileEntriesTest : public ProgramTest {
 protected:
  explicit HostileEntriesTest(const std::string& folder_name = "run")
      : ProgramTest(folder_name), outside_(sandbox_ / "outside") {
    run_limit_ = kRunLimit;
    std::filesystem::create_directory(outside_);
    WriteFile(outside_ / "precious", "outside the folder");
    outside_before_ = ReadFolderState(outside_);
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

  std::filesystem::path outside_;
  FolderState outside_before_;
};

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_SUPPORT_HOSTILE_FOLDER_H_
