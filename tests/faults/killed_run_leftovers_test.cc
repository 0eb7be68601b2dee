// A run killed through FUSE (bindfs, and smbnetfs to a Samba share), where
// copies are made under temporary names, leaves the copies it made ahead;
// the next run in the folder removes them, and keeps every temporary it
// cannot prove to be of an ended run of this host: a live process's,
// another host's, another boot's, another pid namespace's. Needs root,
// fanotify, and bindfs or smbd, smbclient and smbnetfs.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/open_gate.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/smb_share.h"
#include "tests/support/tables.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr int kTables = 8;
constexpr std::size_t kTableSize = 64 << 10;

// The parts of a temporary's name between its dashes: ".dbfshort", host,
// boot id, pid namespace, pid, and "<n>.tmp".
std::vector<std::string> Parts(const std::string& name) {
  std::vector<std::string> parts;
  std::istringstream text(name);
  for (std::string part; std::getline(text, part, '-');) parts.push_back(part);
  return parts;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string name;
  for (const std::string& part : parts) {
    name += (name.empty() ? "" : "-") + part;
  }
  return name;
}

// Where the copies are made under temporary names.
enum class Through { kBindfs, kSmbShare };

class KilledRunLeftoversTest : public testing::TestWithParam<Through> {};

TEST_P(KilledRunLeftoversTest, TheNextRunRemovesOnlyThoseOfEndedRunsHere) {
  if (SkipUnderWine("temporary names are the Linux layer's")) return;
  // `backing` is the folder itself, `shown` the folder the program sees.
  TemporaryFolder bindfs_backing;
  std::unique_ptr<FolderWithoutAnonymousFiles> view;
  std::unique_ptr<SmbShare> share;
  fs::path backing;
  fs::path shown;
  if (GetParam() == Through::kBindfs) {
    view = std::make_unique<FolderWithoutAnonymousFiles>(bindfs_backing.path());
    if (view->path().empty()) GTEST_SKIP() << "FUSE view: " << view->why_not();
    backing = bindfs_backing.path();
    shown = view->path();
  } else {
    share = std::make_unique<SmbShare>();
    if (share->path().empty()) {
      GTEST_SKIP() << "SMB share: " << share->why_not();
    }
    backing = share->served();
    shown = share->path();
  }
  for (int i = 0; i < kTables; ++i) {
    AddTable(backing, NumberedTable(i),
             PatternContent(kTableSize, static_cast<unsigned>(i)));
  }

  // The run is killed at its open of the last table, once it has made the
  // copies of the others ahead.
  std::atomic<pid_t> run_pid{-1};
  {
    OpenGate gate(backing / NumberedTable(kTables - 1), [&] {
      for (int wait = 0; run_pid < 0 && wait < 1000; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (run_pid > 0) kill(run_pid, SIGKILL);
    });
    if (!gate.works()) GTEST_SKIP() << "open gate: " << gate.why_not();
    StartedRun run(shown);
    run_pid = run.pid();
    const RunResult killed = run.Wait(kRunLimit);
    ASSERT_TRUE(gate.changed());
    ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
  }
  const std::vector<std::string> left = TemporariesIn(backing);
  ASSERT_FALSE(left.empty()) << "the killed run left no temporary";
  const std::vector<std::string> parts = Parts(left.front());
  ASSERT_EQ(parts.size(), 6u)
      << left.front() << " does not name its host, boot and pid namespace";

  // Temporaries no run can prove to be of an ended run of this host.
  const pid_t live = StartProgram({"sleep", "60"}, "", 1);
  ASSERT_GT(live, 0);
  std::vector<std::vector<std::string>> kept(4, parts);
  kept[0][4] = std::to_string(live);
  kept[1][1] += "x";                  // another host
  kept[2][2] = std::string(32, '0');  // another boot
  kept[3][3] += "1";                  // another pid namespace
  std::vector<std::string> kept_names;
  for (const std::vector<std::string>& name : kept) {
    kept_names.push_back(Joined(name));
    WriteFile(backing / kept_names.back(), "a copy in the making");
  }
  std::sort(kept_names.begin(), kept_names.end());

  // No run takes a temporary for a table.
  const RunResult listing = RunDbfshortWithin(shown, kRunLimit, {"-n"});
  EXPECT_EQ(std::count(listing.out.begin(), listing.out.end(), '\n'), kTables)
      << listing.out;
  ExpectSilentSuccess(RunDbfshortWithin(shown, kRunLimit));

  EXPECT_EQ(TemporariesIn(backing), kept_names);
  for (int i = 0; i < kTables; ++i) {
    EXPECT_EQ(ReadFile(backing / NumberedCopy(i)),
              PatternContent(kTableSize, static_cast<unsigned>(i)));
  }
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Through, KilledRunLeftoversTest,
                         testing::Values(Through::kBindfs, Through::kSmbShare),
                         [](const testing::TestParamInfo<Through>& info) {
                           return std::string(info.param == Through::kBindfs
                                                  ? "Bindfs"
                                                  : "ASambaShare");
                         });

}  // namespace
}  // namespace dbfshort
