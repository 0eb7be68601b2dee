#ifndef DBFSHORT_TESTS_SUPPORT_CUT_SHORT_RUNS_H_
#define DBFSHORT_TESTS_SUPPORT_CUT_SHORT_RUNS_H_

// Runs cut short by a crash or a kill, and what they may leave at a short
// name: nothing, the old file it held before, or the whole copy; never an
// empty, partial or different one.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/program_runner.h"

namespace dbfshort::testing_support {

// How many short names held each of the three.
struct ShortNameTally {
  int left_nothing = 0;
  int left_the_old_file = 0;
  int left_the_whole_copy = 0;

  // Counts what `short_name` holds after a run, given the `old_file` it held
  // before (if any) and the `table` it copies. Anything else fails the test,
  // as do nothing and the old file once the run has finished.
  void Count(const std::filesystem::path& short_name,
             const std::optional<std::string>& old_file,
             const std::string& table, bool run_finished);
  // "<n> nothing, <n> the old file, <n> the whole copy", for the figures.
  std::string Shown() const;
};

// How long a whole run in `folder` takes here, to spread instants over one:
// the shortest of three, each after `prepare(i)` and checked to succeed and
// by `check`.
std::chrono::steady_clock::duration ShortestWholeRun(
    const std::filesystem::path& folder,
    const std::function<void(int)>& prepare,
    const std::function<void(const RunResult&)>& check = {});

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_SUPPORT_CUT_SHORT_RUNS_H_
