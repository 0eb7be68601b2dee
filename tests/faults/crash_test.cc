// Stops the file system under a run, as a crash would, at many instants
// during the run and right after it, and checks what the short names hold
// once the image is mounted again. Needs root (loop devices) and xfs_io;
// skipped otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cut_short_runs.h"
#include "tests/support/fault_support.h"
#include "tests/support/loop_image.h"
#include "tests/support/program_runner.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr std::size_t kLargeTable = 4 << 20;
constexpr std::size_t kSmallTable = 1024;
constexpr int kLargeTables = 4;
constexpr int kSmallTables = 60;
constexpr int kInstantsDuringARun = 12;
constexpr int kRunsEndedByTheCrash = 4;

// What stands at every other short name before a run, told apart by number.
std::string OldFile(int number) { return "old " + std::to_string(number); }

struct Tally {
  int crashed_mid_run = 0;
  int crashed_after_the_run = 0;
  ShortNameTally left;
};

class CrashTest : public testing::TestWithParam<ImageKind> {
 protected:
  void SetUp() override {
    if (std::system("command -v xfs_io >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "xfs_io (xfsprogs) is not installed";
    }
    image_ = std::make_unique<LoopImage>(GetParam(), 512);
    if (!image_->mounted()) GTEST_SKIP() << image_->why_not();
    folder_ = image_->point() / "tables";
    fs::create_directory(folder_);
    for (int number = 0; number < kLargeTables + kSmallTables; ++number) {
      const std::size_t size =
          number < kLargeTables ? kLargeTable : kSmallTable;
      contents_.push_back(PatternContent(size, number));
      WriteFile(folder_ / NumberedTable(number), contents_.back());
    }
    Settle();
  }

  // Puts everything the test wrote on the image, so that a crash can only
  // take what the run did.
  void Settle() {
    const int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(syncfs(fd), 0);
    close(fd);
  }

  // Before a run: no copy at all, or an old file at every other short name.
  void Prepare(int instant) {
    old_files_ = instant % 2 == 1;
    for (int number = 0; number < kLargeTables + kSmallTables; ++number) {
      std::error_code ignored;
      fs::remove(folder_ / NumberedCopy(number), ignored);
      if (old_files_ && number % 2 == 0) {
        WriteFile(folder_ / NumberedCopy(number), OldFile(number));
      }
    }
    Settle();
  }

  // After the crash and a remount: every short name holds nothing, its old
  // file or the complete copy; once the run has succeeded, the copy.
  void Check(bool run_succeeded) {
    for (int number = 0; number < kLargeTables + kSmallTables; ++number) {
      SCOPED_TRACE(NumberedCopy(number));
      ASSERT_TRUE(ReadFile(folder_ / NumberedTable(number)) ==
                  contents_[number])
          << "a table changed";
      std::optional<std::string> old_file;
      if (old_files_ && number % 2 == 0) old_file = OldFile(number);
      tally_.left.Count(folder_ / NumberedCopy(number), old_file,
                        contents_[number], run_succeeded);
      if (HasFatalFailure()) return;
    }
    for (const std::string& name : ListFolder(folder_)) {
      EXPECT_TRUE(name.starts_with("vornex42dg1f") ||
                  (name.starts_with('f') && name.ends_with("an.dbf")))
          << "stray entry " << name;
    }
  }

  // Crashes `delay` after the run starts (or, with no delay, once it has
  // ended), mounts the image again and checks it.
  void CrashAndCheck(int instant, std::chrono::nanoseconds delay) {
    Prepare(instant);
    const bool after_the_run = delay.count() == 0;
    StartedRun run(folder_);
    RunResult result;
    if (after_the_run) {
      result = run.Wait(kRunLimit);
      ASSERT_EQ(result.exit_status, 0) << result.err;
    } else {
      std::this_thread::sleep_for(delay);
    }
    const bool mid_run = run.Running();
    // Every other crash lets the journal reach the disk first: the names
    // then land, whether or not their data did.
    image_->ShutDown(/*flush_log=*/instant % 2 == 0);
    if (!after_the_run) result = run.Wait(kRunLimit);
    ASSERT_FALSE(result.timed_out);
    if (after_the_run) {
      ++tally_.crashed_after_the_run;
    } else if (mid_run) {
      ++tally_.crashed_mid_run;
    }
    image_->Remount();
    Check(result.exit_status == 0 && !mid_run);
  }

  std::unique_ptr<LoopImage> image_;
  fs::path folder_;
  std::vector<std::string> contents_;
  bool old_files_ = false;
  Tally tally_;
};

TEST_P(CrashTest, EveryShortNameHoldsNothingItsOldFileOrTheWholeCopy) {
  const auto whole_run =
      ShortestWholeRun(folder_, [&](int run) { Prepare(run); });
  if (HasFailure()) return;
  for (int instant = 0; instant < kRunsEndedByTheCrash; ++instant) {
    SCOPED_TRACE("right after run " + std::to_string(instant));
    CrashAndCheck(instant, {});
    if (HasFatalFailure()) return;
  }
  for (int instant = 0; instant < kInstantsDuringARun; ++instant) {
    SCOPED_TRACE("crash " + std::to_string(instant) + " during a run");
    CrashAndCheck(instant,
                  whole_run * (instant + 1) / (kInstantsDuringARun + 1));
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tally_.crashed_mid_run, 0) << "no crash landed during a run";
  std::cout << "[ figures  ] " << ImageKindName(GetParam()) << ": "
            << tally_.crashed_mid_run << " crashes during a run, "
            << tally_.crashed_after_the_run
            << " right after one; short names left: " << tally_.left.Shown()
            << "; a run takes "
            << std::chrono::duration_cast<std::chrono::milliseconds>(whole_run)
                   .count()
            << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(On, CrashTest,
                         testing::Values(ImageKind::kExt4, ImageKind::kXfs),
                         [](const testing::TestParamInfo<ImageKind>& info) {
                           return ImageKindName(info.param);
                         });

}  // namespace
}  // namespace dbfshort
