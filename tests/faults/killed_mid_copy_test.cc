// Kills the built program with SIGKILL at many instants while it copies a
// large table, and checks what the short name holds afterwards.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cut_short_runs.h"
#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using std::chrono::steady_clock;

// Large enough that most instants fall in the copy; smaller through FUSE,
// where copying is slow.
constexpr std::size_t kTableSizeOnTheTemporaryFolder = 8 << 20;
constexpr std::size_t kTableSizeWithoutAnonymousFiles = 2 << 20;
constexpr char kOldFile[] = "old copy";
constexpr int kInstantsOfEachKind = 20;

// The size of the copy the run `pid` is writing: the largest regular file it
// holds open on `device` that is not the table. Zero before it opens one.
off_t CopySoFar(pid_t pid, dev_t device, ino_t table) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* folder = opendir(fds.c_str());
  if (folder == nullptr) return 0;
  off_t size = 0;
  while (const dirent* entry = readdir(folder)) {
    struct stat status;
    if (stat((fds + "/" + entry->d_name).c_str(), &status) == 0 &&
        S_ISREG(status.st_mode) && status.st_dev == device &&
        status.st_ino != table) {
      size = std::max(size, status.st_size);
    }
  }
  closedir(folder);
  return size;
}

struct Tally {
  int killed = 0;
  int killed_mid_copy = 0;  // seen with the copy open and not yet placed
  ShortNameTally left;
  int finished = 0;
  int stray_temporaries = 0;  // only where anonymous files do not serve
};

class KilledMidCopyTest : public testing::TestWithParam<Where> {
 protected:
  void SetUp() override {
    if (GetParam() == Where::kTemporaryFolder) {
      folder_ = temporary_.path();
    } else {
      without_anonymous_ = std::make_unique<FolderWithoutAnonymousFiles>();
      folder_ = without_anonymous_->path();
      if (folder_.empty()) {
        GTEST_SKIP() << "temporary names: " << without_anonymous_->why_not();
      }
    }
    table_size_ = GetParam() == Where::kTemporaryFolder
                      ? kTableSizeOnTheTemporaryFolder
                      : kTableSizeWithoutAnonymousFiles;
    table_content_ = PatternContent(table_size_, 7);
    WriteFile(folder_ / kKeyedTable, table_content_);
    table_before_ = ReadEntryState(folder_ / kKeyedTable);
    strict_ = AnonymousFilesServe(folder_);
  }

  // An old file at the short name, on every other instant.
  void Prepare(int instant) {
    std::error_code ignored;
    fs::remove(folder_ / kKeyedCopy, ignored);
    old_target_ = instant % 2 == 1;
    if (old_target_) WriteFile(folder_ / kKeyedCopy, kOldFile);
  }

  // Whether the short name holds something the size of the table: once it
  // does, the copy is no longer in the making (though it may have been made
  // at full size from the start).
  bool Placed() const {
    struct stat target;
    return lstat((folder_ / kKeyedCopy).c_str(), &target) == 0 &&
           target.st_size == static_cast<off_t>(table_size_);
  }

  // What the kill left: the short name holds nothing, its old file or the
  // whole copy; nothing else is in the folder; the table is unchanged.
  void Check(const RunResult& result, bool seen_mid_copy) {
    ASSERT_FALSE(result.timed_out);
    if (result.signal == SIGKILL) {
      ++tally_.killed;
      if (seen_mid_copy) ++tally_.killed_mid_copy;
    } else {
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_EQ(result.err, "");
      ++tally_.finished;
    }
    for (const std::string& name : ListFolder(folder_)) {
      if (name == kKeyedTable || name == kKeyedCopy) continue;
      const bool temporary =
          name.starts_with(".dbfshort-") && name.ends_with(".tmp");
      EXPECT_TRUE(temporary && !strict_) << "stray entry " << name;
      fs::remove(folder_ / name);
      ++tally_.stray_temporaries;
    }
    const EntryState table = ReadEntryState(folder_ / kKeyedTable);
    EXPECT_EQ(table.inode, table_before_.inode);
    EXPECT_EQ(table.mode, table_before_.mode);
    EXPECT_EQ(table.modified.tv_nsec, table_before_.modified.tv_nsec);
    ASSERT_EQ(table.content.size(), table_size_);
    tally_.left.Count(
        folder_ / kKeyedCopy,
        old_target_ ? std::optional<std::string>(kOldFile) : std::nullopt,
        table_content_, result.signal == 0);
  }

  TemporaryFolder temporary_;
  std::unique_ptr<FolderWithoutAnonymousFiles> without_anonymous_;
  fs::path folder_;
  std::size_t table_size_ = 0;
  std::string table_content_;
  EntryState table_before_;
  bool strict_ = true;
  bool old_target_ = false;
  Tally tally_;
};

TEST_P(KilledMidCopyTest, TheShortNameHoldsNothingOrTheWholeCopy) {
  struct stat table;
  ASSERT_EQ(stat((folder_ / kKeyedTable).c_str(), &table), 0);

  // Kills once the copy has reached a share of the table's size.
  for (int instant = 0; instant < kInstantsOfEachKind; ++instant) {
    Prepare(instant);
    const off_t reach =
        static_cast<off_t>(table_size_) * instant / kInstantsOfEachKind;
    StartedRun run(folder_);
    bool seen_mid_copy = false;
    const auto deadline = steady_clock::now() + kRunLimit;
    while (run.Running() && steady_clock::now() < deadline) {
      const off_t written = CopySoFar(run.pid(), table.st_dev, table.st_ino);
      if (written > 0 && written >= reach) {
        seen_mid_copy = !Placed();
        run.Kill();
        break;
      }
    }
    Check(run.Wait(kRunLimit), seen_mid_copy);
  }

  // Kills after a delay spread over a whole run: at start-up, during the
  // copy, at its placement and after it.
  const auto whole_run = ShortestWholeRun(
      folder_, [&](int) { Prepare(0); },
      [&](const RunResult& result) { Check(result, false); });
  for (int instant = 0; instant < kInstantsOfEachKind; ++instant) {
    Prepare(instant);
    StartedRun run(folder_);
    std::this_thread::sleep_for(whole_run * instant / kInstantsOfEachKind);
    const bool seen_mid_copy =
        CopySoFar(run.pid(), table.st_dev, table.st_ino) > 0 && !Placed();
    run.Kill();
    Check(run.Wait(kRunLimit), seen_mid_copy);
  }

  EXPECT_EQ(ReadFile(folder_ / kKeyedTable), table_content_);
  EXPECT_GT(tally_.killed_mid_copy, 0) << "no kill landed during a copy";
  std::cout << "[ figures  ] " << tally_.killed << " kills ("
            << tally_.killed_mid_copy << " seen mid-copy), " << tally_.finished
            << " runs finished; left: " << tally_.left.Shown() << "; "
            << tally_.stray_temporaries << " stray temporaries"
            << (strict_ ? "" : " (no anonymous files here)") << "; a run takes "
            << std::chrono::duration_cast<std::chrono::microseconds>(whole_run)
                   .count()
            << " us\n";
}

INSTANTIATE_TEST_SUITE_P(In, KilledMidCopyTest,
                         testing::Values(Where::kTemporaryFolder,
                                         Where::kWithoutAnonymousFiles),
                         WhereName);

}  // namespace
}  // namespace dbfshort
