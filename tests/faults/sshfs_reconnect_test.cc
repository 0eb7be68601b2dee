// Runs the built program on sshfs mounted with -o reconnect (a real sshd on
// 127.0.0.1, in a network namespace of the test's own) and drops the
// connection at instants spread over a run: the server's sftp-server or
// its connection process is killed, and sshfs connects again. The files
// open on the lost connection fail (a flush reports EIO, a read may end
// early), and a copy made again must not read its table through them. Every
// short name holds its old file, nothing or the whole copy, and a run ends
// with status 0 only when every copy is whole.
// Needs root, sshd and sshfs; skipped otherwise.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cut_short_runs.h"
#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/sshfs_mount.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using std::chrono::steady_clock;

// Enough tables that a drop meets a batch in the making, small enough that
// a run takes a fraction of a second.
constexpr int kTables = 16;
constexpr std::size_t kTableSize = 2 << 20;
constexpr int kDrops = 8;
constexpr char kOldFile[] = "old copy";

// Waits (a bounded while) until the run `pid` has entered its folder and
// become the program, so that a drop meets the program and not its start.
void AwaitProgram(pid_t pid) {
  const fs::path ours = fs::read_symlink("/proc/self/exe");
  const fs::path theirs = "/proc/" + std::to_string(pid) + "/exe";
  const auto deadline = steady_clock::now() + std::chrono::seconds(5);
  for (std::error_code error; steady_clock::now() < deadline;) {
    const fs::path now = fs::read_symlink(theirs, error);
    if (error || now != ours) return;  // the program, or already ended
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class SshfsReconnectTest : public testing::Test {
 protected:
  void SetUp() override {
    mount_ = std::make_unique<SshfsMount>(backing_.path());
    if (!mount_->mounted()) GTEST_SKIP() << mount_->why_not();
    for (int i = 0; i < kTables; ++i) {
      contents_.push_back(PatternContent(kTableSize, static_cast<unsigned>(i)));
    }
  }
  void TearDown() override { mount_.reset(); }

  // A fresh folder for run `run`, made behind the mount, so that sshfs has
  // nothing of it cached: every table over an old short name. Gives the
  // folder as seen through the mount.
  fs::path Prepare(int run) {
    const fs::path folder = Behind(run);
    fs::create_directory(folder);
    for (int i = 0; i < kTables; ++i) {
      WriteFile(folder / NumberedTable(i), contents_[i]);
      WriteFile(folder / NumberedCopy(i), kOldFile);
    }
    return mount_->path() / folder.filename();
  }

  // What the run left, read on the server's own disk: each short name holds
  // its old file, nothing or the whole copy (and the whole copy if the run
  // succeeded), and each table is as it was. The run ends with success or
  // one line of report.
  void Check(int run, const RunResult& result) {
    ASSERT_FALSE(result.timed_out) << "run " << run;
    const bool succeeded = result.exit_status == 0;
    if (succeeded) {
      EXPECT_EQ(result.err, "");
      ++succeeded_;
    } else {
      EXPECT_EQ(result.exit_status, 1) << result.err;
      EXPECT_TRUE(result.err.starts_with("dbfshort: cannot ")) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
          << result.err;
      ++failed_;
    }
    const fs::path folder = Behind(run);
    for (int i = 0; i < kTables; ++i) {
      SCOPED_TRACE("run " + std::to_string(run) + ", " + NumberedCopy(i));
      EXPECT_TRUE(ReadFile(folder / NumberedTable(i)) == contents_[i]);
      left_.Count(folder / NumberedCopy(i), std::string(kOldFile), contents_[i],
                  succeeded);
    }
    fs::remove_all(folder);
  }

  fs::path Behind(int run) const {
    return backing_.path() / ("run" + std::to_string(run));
  }

  TemporaryFolder backing_;  // outlives the mount
  std::unique_ptr<SshfsMount> mount_;
  std::vector<std::string> contents_;
  ShortNameTally left_;
  int succeeded_ = 0;
  int failed_ = 0;
};

TEST_F(SshfsReconnectTest,
       ADroppedConnectionLeavesEveryShortNameWholeOldOrNone) {
  // Two whole runs time one, to spread the drops over it.
  auto whole_run = steady_clock::duration::max();
  int run = 0;
  for (; run < 2; ++run) {
    const fs::path folder = Prepare(run);
    const auto start = steady_clock::now();
    const RunResult result = RunDbfshortWithin(folder, kRunLimit);
    whole_run = std::min(whole_run, steady_clock::now() - start);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    Check(run, result);
  }

  int dropped_mid_run = 0;
  for (int drop = 0; drop < kDrops; ++drop, ++run) {
    const fs::path folder = Prepare(run);
    StartedRun started(folder);
    AwaitProgram(started.pid());
    std::this_thread::sleep_for(whole_run * (drop / 2) / (kDrops / 2));
    const bool running = started.Running();
    const int killed =
        mount_->DropConnections(drop % 2 == 0 ? SshfsMount::Drop::kSftpServer
                                              : SshfsMount::Drop::kConnection);
    if (running && killed > 0) ++dropped_mid_run;
    Check(run, started.Wait(kRunLimit));
  }

  EXPECT_GT(dropped_mid_run, 0) << "no drop landed during a run";
  std::cout << "[ figures  ] " << dropped_mid_run << " of " << kDrops
            << " drops during a run; " << succeeded_ << " runs succeeded, "
            << failed_ << " reported; left: " << left_.Shown()
            << "; a run takes "
            << std::chrono::duration_cast<std::chrono::milliseconds>(whole_run)
                   .count()
            << " ms\n";
}

}  // namespace
}  // namespace dbfshort
