// Eight runs of the built program at once in one folder, over many rounds.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr int kRunsAtOnce = 8;
constexpr std::size_t kTableSize = 192 * 1024;
// Fewer through FUSE, where every call is a round trip to its daemon.
constexpr int kRoundsOnTheTemporaryFolder = 24;
constexpr int kRoundsWithoutAnonymousFiles = 8;

// One of each form, and more keyed tables.
constexpr TableAndShortName kTables[] = {
    kTablesOfEachForm[0],
    kTablesOfEachForm[1],
    kTablesOfEachForm[2],
    {"vornex42dg1fK001pl2024a.dbf", "fK001pl.dbf"},
    {"VORNEX42DG1FZZ09TT00007.DBF", "fZZ09tt.dbf"},
    {"vornex42dg1fQ7R3rn12345.dbf", "fQ7R3rn.dbf"},
};

// What stands at the short names when a round starts.
enum class Before { kNothing, kLastRoundsCopies, kReadOnlyFiles };

class ConcurrentRunsTest : public testing::TestWithParam<Where> {};

TEST_P(ConcurrentRunsTest, EveryRunSucceedsAndEveryShortNameEndsWhole) {
  TemporaryFolder temporary;
  std::unique_ptr<FolderWithoutAnonymousFiles> without_anonymous_files;
  fs::path folder = temporary.path();
  if (GetParam() == Where::kWithoutAnonymousFiles) {
    without_anonymous_files = std::make_unique<FolderWithoutAnonymousFiles>();
    folder = without_anonymous_files->path();
    if (folder.empty()) {
      GTEST_SKIP() << "temporary names: " << without_anonymous_files->why_not();
    }
  }
  int runs = 0;
  const int rounds = GetParam() == Where::kTemporaryFolder
                         ? kRoundsOnTheTemporaryFolder
                         : kRoundsWithoutAnonymousFiles;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto before = static_cast<Before>(round % 3);
    // Fresh contents each round, so a copy left from an earlier round shows.
    for (std::size_t i = 0; i < std::size(kTables); ++i) {
      const TableAndShortName& table = kTables[i];
      WriteFile(
          folder / table.name,
          PatternContent(kTableSize, static_cast<unsigned>(round * 16 + i)));
      const fs::path target = folder / table.short_name;
      if (before == Before::kNothing) {
        fs::remove(target);
      } else if (before == Before::kReadOnlyFiles) {
        fs::remove(target);
        WriteFile(target, "old");
        fs::permissions(target, fs::perms::owner_read);
      }
    }
    const FolderState tables_before = ReadFolderState(folder);

    std::vector<std::unique_ptr<StartedRun>> started;
    for (int run = 0; run < kRunsAtOnce; ++run) {
      started.push_back(std::make_unique<StartedRun>(folder));
    }
    for (auto& run : started) {
      const RunResult result = run->Wait(kRunLimit);
      ++runs;
      EXPECT_FALSE(result.timed_out);
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.out, "");
    }

    const FolderState after = ReadFolderState(folder);
    std::vector<std::string> expected_names;
    for (const TableAndShortName& table : kTables) {
      expected_names.push_back(table.name);
      expected_names.push_back(table.short_name);
      EXPECT_EQ(after.at(table.name), tables_before.at(table.name));
      const auto copy = after.find(table.short_name);
      ASSERT_NE(copy, after.end()) << table.short_name;
      EXPECT_TRUE(S_ISREG(copy->second.mode)) << table.short_name;
      EXPECT_EQ(copy->second.mode, after.at(table.name).mode);
      EXPECT_TRUE(copy->second.content == after.at(table.name).content)
          << table.short_name << " is not a whole copy of " << table.name;
    }
    std::sort(expected_names.begin(), expected_names.end());
    std::vector<std::string> names;
    for (const auto& [name, state] : after) names.push_back(name);
    EXPECT_EQ(names, expected_names) << "something else was left behind";
    if (HasFailure()) break;
  }
  std::cout << "[ figures  ] " << rounds << " rounds of " << kRunsAtOnce
            << " runs at once: " << runs << " runs\n";
}

INSTANTIATE_TEST_SUITE_P(In, ConcurrentRunsTest,
                         testing::Values(Where::kTemporaryFolder,
                                         Where::kWithoutAnonymousFiles),
                         WhereName);

}  // namespace
}  // namespace dbfshort
