// A run killed through FUSE (bindfs, and smbnetfs to a Samba share), where
// copies are made under temporary names, leaves the copies it made ahead;
// the next run in the folder removes them, and keeps every temporary it
// cannot prove to be of an ended run of this host: a live process's,
// another host's, another boot's, another pid namespace's. Needs root,
// fanotify, and bindfs or smbd, smbclient and smbnetfs.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/temporary_names.h"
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

// A name of this host, boot and pid namespace's temporaries, of the process
// `pid`: as a killed run would have left it.
std::string TemporaryNameOf(pid_t pid, int n) {
  std::ifstream boot_file("/proc/sys/kernel/random/boot_id");
  std::string boot;
  std::getline(boot_file, boot);
  std::erase(boot, '-');
  struct stat pid_namespace {};
  stat("/proc/self/ns/pid", &pid_namespace);
  char host[HOST_NAME_MAX + 1] = {};
  gethostname(host, sizeof host - 1);
  return ".dbfshort-" + linux_layer::HostInTemporaryName(host) + '-' + boot +
         '-' + std::to_string(pid_namespace.st_ino) + '-' +
         std::to_string(pid) + '-' + std::to_string(n) + ".tmp";
}

// How a table of the run in folder A reaches a file named as an ended run's
// temporary, `kStale` below, which holds the only copy of its data.
struct ReachCase {
  std::string name;
  std::string stale_in;  // "A" or "B"
  // Links to make, each an entry (below the two folders' parent) and its
  // text; "@stale" stands for the stale name, "@behind" for the folder
  // behind the view.
  std::vector<std::pair<std::string, std::string>> links;
  // A second name of the stale file, in its folder, also a temporary's.
  bool second_name = false;
  // Whether a temporary of the ended run that nothing reaches, beside the
  // stale one, goes: only where the run can tell the two apart.
  bool unreached_goes = true;
};

void PrintTo(const ReachCase& c, std::ostream* out) { *out << c.name; }

constexpr char kStale[] = "@stale";

std::string Expanded(std::string text, const std::string& stale,
                     const fs::path& behind) {
  for (const auto& [word, value] :
       {std::pair<std::string, std::string>{kStale, stale},
        {"@behind", behind.string()}}) {
    if (const std::size_t at = text.find(word); at != std::string::npos) {
      text.replace(at, word.size(), value);
    }
  }
  return text;
}

class ReachedTemporaryTest : public testing::TestWithParam<ReachCase> {};

TEST_P(ReachedTemporaryTest, IsKeptWithItsData) {
  if (SkipUnderWine("temporary names are the Linux layer's")) return;
  const ReachCase& c = GetParam();
  TemporaryFolder backing;
  fs::create_directory(backing.path() / "A");
  fs::create_directory(backing.path() / "B");
  FolderWithoutAnonymousFiles view(backing.path());
  if (view.path().empty()) GTEST_SKIP() << "FUSE view: " << view.why_not();

  const pid_t ended = StartProgram({"true"}, "", 1);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string stale = TemporaryNameOf(ended, 0);
  const std::string second = TemporaryNameOf(ended, 1);
  const std::string unreached = TemporaryNameOf(ended, 2);
  const fs::path stale_folder = backing.path() / c.stale_in;
  const std::string data = "the only copy of a table's data";
  WriteFile(stale_folder / stale, data);
  if (c.second_name) {
    fs::create_hard_link(stale_folder / stale, stale_folder / second);
  }
  WriteFile(stale_folder / unreached, "a copy in the making");
  for (const auto& [entry, text] : c.links) {
    fs::create_symlink(Expanded(text, stale, backing.path()),
                       backing.path() / entry);
  }
  if (!fs::is_symlink(backing.path() / "A" / kCasTable)) {
    AddTable(backing.path() / "A", kCasTable, data);
  }
  AddTable(backing.path() / "B", kCoditopoTable);

  ExpectSilentSuccess(RunDbfshortWithin(
      view.path(), kRunLimit,
      {(view.path() / "B").string(), (view.path() / "A").string()}));

  EXPECT_EQ(ReadFile(stale_folder / stale), data);
  if (c.second_name) {
    EXPECT_EQ(ReadFile(stale_folder / second), data);
  }
  EXPECT_EQ(fs::exists(stale_folder / unreached), !c.unreached_goes);
  EXPECT_EQ(ReadFile(backing.path() / "A" / kCasTable), data);
  EXPECT_EQ(ReadFile(backing.path() / "A" / kCasCopy), data);
  EXPECT_EQ(ReadFile(backing.path() / "B" / kCoditopoCopy),
            TableContent(kCoditopoTable));
}

const std::string kCasInA = std::string("A/") + kCasTable;

INSTANTIATE_TEST_SUITE_P(
    Reached, ReachedTemporaryTest,
    testing::Values(
        ReachCase{"FromAnotherFolder", "B", {{kCasInA, "../B/@stale"}}},
        ReachCase{"FromItsOwnFolder", "A", {{kCasInA, kStale}}},
        ReachCase{
            "ThroughAChain",
            "B",
            {{kCasInA, "hop"}, {"A/hop", "../B/step"}, {"B/step", "@stale"}}},
        // Behind the view, on another file system: the run cannot tell the
        // file there from those in the view, so it keeps them all.
        ReachCase{"BehindTheView",
                  "B",
                  {{kCasInA, "@behind/B/@stale"}},
                  false,
                  false},
        // No link: a second name of the file is itself a temporary's.
        ReachCase{"AsOneOfTwoNames", "B", {}, true}),
    [](const testing::TestParamInfo<ReachCase>& info) {
      return info.param.name;
    });

// A run whose process id a killed run had (here pid 1 of a pid namespace of
// its own) leaves that run's temporaries as they were: it makes, and renames
// to, only names at which nothing stands.
TEST(OwnPidLeftoversTest, ARunWithAKilledRunsPidKeepsItsTemporaries) {
  if (SkipUnderWine("temporary names are the Linux layer's")) return;
  if (geteuid() != 0) GTEST_SKIP() << "a pid namespace needs root";
  TemporaryFolder backing;
  FolderWithoutAnonymousFiles view(backing.path());
  if (view.path().empty()) GTEST_SKIP() << "FUSE view: " << view.why_not();
  for (const auto& table : kTablesOfEachForm) {
    AddTable(backing.path(), table.name);
  }

  // As pid 1 of the new namespace, the launcher plants what a killed run of
  // that pid would have left (at every other number), then becomes the run.
  const std::vector<std::string> parts = Parts(TemporaryNameOf(1, 0));
  const std::string host_and_boot = Joined({parts[0], parts[1], parts[2]});
  TemporaryFolder scripts;
  WriteFile(scripts.path() / "plant.sh",
            "ns=$(stat -L -c %i /proc/self/ns/pid) || exit 127\n"
            "for n in 1 3 5; do\n"
            "  printf 'a killed run copy %s' $n >\"$1/" +
                host_and_boot +
                "-$ns-1-$n.tmp\" || exit 127\n"
                "done\n"
                "shift\n"
                "exec \"$@\"\n");
  {
    const ScopedLauncher in_a_namespace(
        scripts.path(), "unshare --pid --fork --mount-proc sh " +
                            (scripts.path() / "plant.sh").string() + " " +
                            backing.path().string());
    ExpectSilentSuccess(RunDbfshortWithin(view.path(), kRunLimit));
  }

  std::vector<std::string> left;
  for (const std::string& entry : ListFolder(backing.path())) {
    if (entry.starts_with(".dbfshort-")) left.push_back(entry);
  }
  ASSERT_EQ(left.size(), 3u) << "the killed run's temporaries";
  for (const std::string& entry : left) {
    EXPECT_EQ(ReadFile(backing.path() / entry),
              "a killed run copy " + Parts(entry).back().substr(0, 1))
        << entry;
  }
  for (const auto& table : kTablesOfEachForm) {
    EXPECT_EQ(ReadFile(backing.path() / table.short_name),
              TableContent(table.name));
  }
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
