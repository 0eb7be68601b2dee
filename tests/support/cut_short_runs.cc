/*
 * Sorts what a run left under a short name into three outcomes by comparing bytes, and times whole
 * runs as a yardstick for cutting others short. Both functions report through gtest expectations,
 * so a bad result fails the calling test. A tally adds up over calls to Count, so one object can
 * serve many runs.
 */
#include "tests/support/cut_short_runs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/fault_support.h"

namespace dbfshort::testing_support {
namespace fs = std::filesystem;
using std::chrono::steady_clock;

void ShortNameTally::Count(const fs::path& short_name,
                           const std::optional<std::string>& old_file,
                           const std::string& table, bool run_finished) {
  // Looks at the entry itself, so a dangling link counts as something left there.
  if (!fs::exists(fs::symlink_status(short_name))) {
    EXPECT_FALSE(run_finished) << "a finished run left no copy";
    ++left_nothing;
    return;
  }
  const std::string held = ReadFile(short_name);
  // Tested before the table: with equal contents a finished run would seem to have left the old
  // file, so callers need an old file that differs.
  if (old_file && held == *old_file) {
    EXPECT_FALSE(run_finished) << "a finished run left the old file";
    ++left_the_old_file;
    return;
  }
  ASSERT_EQ(held.size(), table.size())
      << "an empty or partial copy under the short name";
  EXPECT_TRUE(held == table) << "the copy differs from the table";
  ++left_the_whole_copy;
}

std::string ShortNameTally::Shown() const {
  return std::to_string(left_nothing) + " nothing, " +
         std::to_string(left_the_old_file) + " the old file, " +
         std::to_string(left_the_whole_copy) + " the whole copy";
}

steady_clock::duration ShortestWholeRun(
    const fs::path& folder, const std::function<void(int)>& prepare,
    const std::function<void(const RunResult&)>& check) {
  auto shortest = steady_clock::duration::max();
  for (int run = 0; run < 3; ++run) {
    // Kept outside the timed stretch, as is the check.
    prepare(run);
    const auto start = steady_clock::now();
    const RunResult result = RunDbfshortWithin(folder, kRunLimit);
    shortest = std::min(shortest, steady_clock::now() - start);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    if (check) check(result);
  }
  return shortest;
}

}  // namespace dbfshort::testing_support
