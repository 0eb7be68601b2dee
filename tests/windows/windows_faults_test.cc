// Runs dbfshort.exe under Wine where things go wrong around it: a crash in
// the middle of a delete, a disk with one free inode, another program that
// holds a file for a few seconds, and paths at the length where Wine stops
// making files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/hostile_folder.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"
#include "tests/windows/command_output.h"
#include "tests/windows/file_holder.h"
#include "tests/windows/long_folder.h"
#include "tests/windows/work_folders.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using namespace std::chrono_literals;
using Names = std::vector<std::string>;

class WindowsFaultsTest : public HostileEntriesTest {
 protected:
  void SetUp() override { SkipUnlessUnderWine(); }
};

bool Traced(pid_t pid) {
  const std::string status =
      ReadFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("TracerPid:");
  return at != std::string::npos && std::atoi(status.c_str() + at + 10) != 0;
}

// For a test that puts a Wine server of its own in place of the lasting one:
// the runs after it get a server that outlives each program again, as
// tests/windows/run-under-wine.sh gives them, with its services started by a
// program whose outputs go nowhere.
struct LastingServerAfter {
  ~LastingServerAfter() {
    // The exit status tells nothing a destructor could act on.
    [[maybe_unused]] const int status = std::system(
        "timeout 60 wineserver -k >/dev/null 2>&1; "
        "timeout 60 wineserver -w >/dev/null 2>&1; "
        "timeout 60 wineserver -p60 >/dev/null 2>&1; "
        "timeout 120 wine \"$DBFSHORT_BINARY\" --version </dev/null "
        ">/dev/null 2>&1");
  }
};

// An old CAS.DBF giving way to cas.dbf must be deleted alone. Wine's server
// is held at its every unlink (strace), the run's last step of that delete,
// and killed there with the run: the short name holds its old file or
// nothing, never an empty file, and the old file waits, whole, among the
// run's temporaries.
TEST_F(WindowsFaultsTest, ACrashDuringADeleteAloneLeavesTheOldFileWhole) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  AddTable(folder_, kCasTable);
  WriteFile(folder_ / "CAS.DBF", "old copy");
  const LastingServerAfter lasting_server_after;
  // A server of the test's own, whose pid it knows, started and warmed up
  // (with its services) before the trace holds it.
  const fs::path pid_file = sandbox_ / "server.pid";
  ASSERT_EQ(std::system(("timeout 60 wineserver -k >/dev/null 2>&1; "
                         "(sh -c 'echo $$ >" +
                         pid_file.string() +
                         "; exec wineserver -f -p 30' >/dev/null 2>&1 &)")
                            .c_str()),
            0);
  int warmed_up = -1;
  WineCommandOutput(
      "timeout 120 wine \"$DBFSHORT_BINARY\" --version "
      "</dev/null >/dev/null 2>&1",
      &warmed_up);
  ASSERT_EQ(warmed_up, 0);
  const pid_t server = std::atoi(ReadFile(pid_file).c_str());
  ASSERT_GT(server, 0);
  CommandOutput(
      "(strace -qq -f -o /dev/null -e trace=unlink "
      "-e inject=unlink:delay_enter=2000000 -p " +
      std::to_string(server) + " >/dev/null 2>&1 &)");
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!Traced(server) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(Traced(server)) << "strace did not attach";

  StartedRun run(folder_);
  const fs::path old_name = folder_ / "CAS.DBF";
  for (;;) {
    std::error_code gone;
    const std::uintmax_t size = fs::file_size(old_name, gone);
    if (gone || size == 0 || !run.Running() ||
        std::chrono::steady_clock::now() > deadline) {
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  kill(server, SIGKILL);
  const RunResult result = run.Wait(30s);

  for (const std::string name : {"CAS.DBF", "cas.dbf"}) {
    if (!fs::exists(folder_ / name)) continue;
    EXPECT_NE(fs::file_size(folder_ / name), 0u)
        << name << " left empty; the run said " << result.err;
  }
  // Beside the copy made ahead.
  const Names temporaries = FilesInWorkFolders(folder_);
  if (fs::exists(old_name)) {
    EXPECT_EQ(ReadFile(old_name), "old copy");
  } else {
    EXPECT_EQ(std::count(temporaries.begin(), temporaries.end(), "old copy"), 1)
        << "the old file is lost";
  }
  EXPECT_FALSE(fs::exists(folder_ / "cas.dbf")) << "killed before the copy";
}

// Under Wine every file a program holds is a descriptor of its own and of
// Wine's server, each under a hard limit here (Wine raises the soft limits
// to it). Under 1,024 a folder of 3,000 tables is copied in batches that
// fit. Under 300 the run cannot hold a batch: it ends with the system's
// report, never taking a look that ran out of files for the folder being
// replaced, and each short name holds its old file or the whole copy.
TEST_F(WindowsFaultsTest, AFolderOfThousandsUnderALimitOfOpenFiles) {
  constexpr int kTables = 3000;
  const LastingServerAfter lasting_server_after;
  for (const int limit : {1024, 300}) {
    SCOPED_TRACE(testing::Message() << "a limit of " << limit);
    const std::string limited = "ulimit -Sn " + std::to_string(limit) +
                                " && ulimit -Hn " + std::to_string(limit) +
                                " && ";
    ASSERT_EQ(
        std::system(("timeout 60 wineserver -k >/dev/null 2>&1; "
                     "timeout 60 wineserver -w >/dev/null 2>&1; "
                     "(sh -c '" +
                     limited + "exec wineserver -f -p 30' >/dev/null 2>&1 &)")
                        .c_str()),
        0);
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    std::vector<std::string> tables;
    std::vector<std::string> shorts;
    for (int i = 0; i < kTables; ++i) {
      char table[64];
      char short_name[32];
      std::snprintf(table, sizeof table, "vornex42dg1f%04dan00001.dbf", i);
      std::snprintf(short_name, sizeof short_name, "f%04dan.dbf", i);
      WriteFile(folder_ / table, table);
      WriteFile(folder_ / short_name, "old copy");
      tables.push_back(table);
      shorts.push_back(short_name);
    }
    // The run's errors, in a file that nothing it starts can hold open,
    // are what the command says.
    const fs::path said = sandbox_ / "said";
    int status = -1;
    const std::string output = WineCommandOutput(
        "cd '" + folder_.string() + "' && " + limited +
            "timeout 300 wine \"$DBFSHORT_BINARY\" </dev/null >/dev/null "
            "2>'" +
            said.string() + "'; ended=$?; cat '" + said.string() +
            "'; exit $ended",
        &status);
    int whole = 0;
    int old = 0;
    for (int i = 0; i < kTables; ++i) {
      const std::string now = ReadFile(folder_ / shorts[i]);
      whole += now == tables[i];
      old += now == "old copy";
    }
    EXPECT_EQ(whole + old, kTables) << "a short name holds something else";
    EXPECT_EQ(WorkFoldersIn(folder_), Names{});
    if (limit == 1024) {
      EXPECT_EQ(status, 0) << output;
      EXPECT_EQ(output, "");
      EXPECT_EQ(whole, kTables);
    } else {
      EXPECT_NE(status, 0);
      EXPECT_TRUE(output.starts_with("dbfshort: cannot copy ") &&
                  output.ends_with(": Too many open files\n"))
          << output;
    }
  }
}

// A table read through a file system that fails late (late_error_fs): one
// that grows while it is copied, one whose reads end early, one that drops
// a large copy's writes and says so only at its close, and one whose first
// flush of a large copy loses the connection, after which nothing opened
// before it reads any more (sshfs -o reconnect). The copy made again
// opens its table afresh; a copy that is not whole never gets its name.
TEST_F(WindowsFaultsTest, ATableReadThroughAFileSystemThatFailsLate) {
  const std::string file_system = DBFSHORT_LATE_ERROR_FS;
  if (file_system.empty()) GTEST_SKIP() << "built without libfuse3";
  if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
  const struct {
    const char* mode;
    const char* reason;  // of the report; none where every copy is placed
  } cases[] = {
      {"grows", "the table changed size while it was copied"},
      {"short-read", "the table's copy ended short"},
      // Writes dropped, and the failure kept for the close, which Wine does
      // not report: the copy is found short of what was written.
      {"close", "the copy holds less than was written to it"},
      {"lost-connection", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TemporaryFolder backing;
    TemporaryFolder mount_point;
    const std::string command = file_system + " '" + backing.path().string() +
                                "' '" + mount_point.path().string() + "' " +
                                c.mode;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    struct Unmount {
      const fs::path& point;
      ~Unmount() { umount2(point.c_str(), MNT_DETACH); }
    } unmount{mount_point.path()};
    // Walk order: coditopo, then cas (past the mark where reads fail),
    // then keyed.
    for (const TableAndShortName& table : kTablesOfEachForm) {
      const bool large = table.name == std::string(kCasTable);
      WriteFile(backing.path() / table.name,
                PatternContent(large ? 4 << 20 : 64 * 1024,
                               static_cast<unsigned>(table.name[0])));
      WriteFile(backing.path() / table.short_name, "old copy");
    }
    const RunResult result = RunDbfshortWithin(mount_point.path(), kRunLimit);
    ASSERT_FALSE(result.timed_out);
    const fs::path& folder = backing.path();
    // Compared whole, not shown: they are megabytes.
    EXPECT_TRUE(ReadFile(folder / "coditopo.dbf") ==
                ReadFile(folder / kCoditopoTable));
    if (c.reason == nullptr) {
      ExpectSilentSuccess(result);
      EXPECT_TRUE(ReadFile(folder / "cas.dbf") == ReadFile(folder / kCasTable));
      EXPECT_TRUE(ReadFile(folder / "fAB12an.dbf") ==
                  ReadFile(folder / kKeyedTable));
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.err, "dbfshort: cannot copy '" + std::string(kCasTable) +
                                "' to '" + ProgramPath(mount_point.path()) +
                                "\\cas.dbf': " + c.reason + "\n");
      // Its old file, or nothing where that went first; never a part.
      EXPECT_TRUE(!fs::exists(folder / "cas.dbf") ||
                  ReadFile(folder / "cas.dbf") == "old copy");
      EXPECT_EQ(ReadFile(folder / "fAB12an.dbf"), "old copy");
    }
    EXPECT_EQ(WorkFoldersIn(folder), Names{});
  }
}

// A disk with one free inode, as one table after another would need: the
// work folder takes it, and the old short name makes room for the copy,
// whether it goes with the copy's move or alone (in other letters).
TEST_F(WindowsFaultsTest, ADiskWithOneFreeInodeTakesTheCopy) {
  for (const std::string old_name : {"cas.dbf", "CAS.DBF"}) {
    SCOPED_TRACE(old_name);
    TemporaryFolder mount_point;
    TmpfsMount tmpfs(mount_point.path(), "size=16m");
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.why_not();
    const fs::path folder = mount_point.path();
    WriteFile(folder / kCasTable, "the table");
    WriteFile(folder / old_name, "old copy");
    struct statvfs status;
    ASSERT_EQ(statvfs(folder.c_str(), &status), 0);
    const unsigned long used = status.f_files - status.f_ffree;
    tmpfs.Remount("nr_inodes=" + std::to_string(used + 1));
    ExpectSilentSuccess(RunDbfshortWithin(folder, kRunLimit));
    EXPECT_EQ(ReadFile(folder / "cas.dbf"), "the table");
    EXPECT_EQ(ListFolder(folder), (Names{"cas.dbf", kCasTable}));
  }
}

// Another program (an indexer, a virus scanner, a sync client) holds the
// old short name, in either spelling, or the table (found in its folder or
// named on its own), without sharing it, for a few seconds: the run waits,
// then places the copy.
TEST_F(WindowsFaultsTest, AFileHeldForAFewSecondsIsWaitedFor) {
  if (!FileHolder::Available()) {
    GTEST_SKIP() << "hold_file.exe is not built (DBFSHORT_HOLD_FILE)";
  }
  const struct {
    std::string held;
    std::vector<std::string> arguments;
  } cases[] = {
      {"cas.dbf", {}},
      {"CAS.DBF", {}},
      {kCasTable, {}},
      {kCasTable, {kCasTable}},
  };
  for (const auto& [held, arguments] : cases) {
    SCOPED_TRACE(held + (arguments.empty() ? "" : ", named"));
    for (const std::string& name : ListFolder(folder_)) {
      fs::remove_all(folder_ / name);
    }
    AddTable(folder_, kCasTable);
    if (held != kCasTable) WriteFile(folder_ / held, "old copy");
    FileHolder holder(folder_ / held, 4);
    ASSERT_TRUE(holder.WaitUntilSaid("held", 60s));
    ExpectSilentSuccess(Run(arguments));
    holder.Finish(10s);
    EXPECT_EQ(ReadFile(folder_ / "cas.dbf"), TableContent(kCasTable));
    EXPECT_EQ(ListFolder(folder_), (Names{"cas.dbf", kCasTable}));
  }
}

// Another program holds the folder of the run open for a few seconds (as
// an indexer, a virus scanner or a sync client may), sharing it with no
// one, or for reading alone, which refuses the open that a flush of its
// names needs: the run waits for it as for a held file, then places the
// copy. Held past that wait, the run ends with the report, naming the
// folder as the user does, and leaves no work folder.
TEST_F(WindowsFaultsTest, AFolderHeldForAFewSecondsIsWaitedFor) {
  if (!FileHolder::Available()) {
    GTEST_SKIP() << "hold_file.exe is not built (DBFSHORT_HOLD_FILE)";
  }
  const fs::path a = folder_ / "a";
  const std::string refused =
      "dbfshort: cannot flush '" + ProgramPath(a) + "': Sharing violation\n";
  const struct {
    std::string mode;
    int seconds;
    std::string error;
    // Where the hold outlasts the wait: the run waits once, about 10 s,
    // not again when it flushes what it placed on its way out.
    bool waits_once;
  } cases[] = {
      {"--folder", 5, "", false},
      {"--folder-reading", 5, "", false},
      {"--folder-reading", 15, refused, false},
      {"--folder-reading", 25, refused, true},
  };
  for (const auto& [mode, seconds, error, waits_once] : cases) {
    SCOPED_TRACE(mode + " for " + std::to_string(seconds) + " s");
    fs::remove_all(a);
    fs::create_directory(a);
    AddTable(a, kCasTable);
    WriteFile(a / "CAS.DBF", "old copy");
    FileHolder holder(a, seconds, mode);
    ASSERT_TRUE(holder.WaitUntilSaid("held", 60s));
    const auto started = std::chrono::steady_clock::now();
    const RunResult result = Run({ProgramPath(a) + "\\"});
    if (waits_once) {
      EXPECT_LT(std::chrono::steady_clock::now() - started, 17s);
    }
    if (error.empty()) {
      ExpectSilentSuccess(result);
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.err, error);
    }
    holder.Finish(30s);
    EXPECT_EQ(ReadFile(a / "cas.dbf"), TableContent(kCasTable));
    EXPECT_EQ(ListFolder(a), (Names{"cas.dbf", kCasTable}));
  }
}

// Another program holds the old CAS.DBF open, sharing it. Moved into the
// work folder and deleted there, it keeps its name until that program lets
// go where the file system has no POSIX deletes (Wine has none): the run
// tries removing its work folder again meanwhile, and none is left.
TEST_F(WindowsFaultsTest, AWorkFolderADeletedFileKeepsGoesOnceItIsLetGo) {
  if (!FileHolder::Available()) {
    GTEST_SKIP() << "hold_file.exe is not built (DBFSHORT_HOLD_FILE)";
  }
  AddTable(folder_, kCasTable);
  WriteFile(folder_ / "CAS.DBF", "old copy");
  FileHolder holder(folder_ / "CAS.DBF", 1, "--shared");
  ASSERT_TRUE(holder.WaitUntilSaid("held", 60s));
  ExpectSilentSuccess(Run());
  holder.Finish(10s);
  EXPECT_EQ(ReadFile(folder_ / "cas.dbf"), TableContent(kCasTable));
  EXPECT_EQ(ListFolder(folder_), (Names{"cas.dbf", kCasTable}));
}

// Whether Windows (here Wine) lets a plain file be made at `path`, given in
// the extended-length form that has no 260-character limit.
bool PlainFileCanBeMade(const fs::path& path) {
  const std::string said = WineCommandOutput(
      "timeout 120 wine \"$DBFSHORT_HOLD_FILE\" --make '\\\\?\\" +
      ProgramPath(path) + "' 2>/dev/null </dev/null");
  return said.starts_with("made");
}

// Under Wine a file's path has room for some 4,000 bytes. A table whose path
// is just within that, named as a folder, still gets its copy: the run's
// temporaries never take a longer path than the table's own.
TEST_F(WindowsFaultsTest, ATableAtTheLongestPathAFileCanHaveIsCopied) {
  if (!FileHolder::Available()) {
    GTEST_SKIP() << "hold_file.exe is not built (DBFSHORT_HOLD_FILE)";
  }
  // The longest folder in which a plain file of the table's name can be
  // made, found by halves between a length that surely fits and one that
  // surely does not.
  const auto folder_of = [&](std::size_t length) {
    const fs::path parent = sandbox_ / std::to_string(length);
    fs::create_directory(parent);
    return MakeFolderOfLength(parent, length);
  };
  std::size_t fits = 3800;
  std::size_t too_long = 4070;  // within the 4,096 bytes Linux takes
  ASSERT_TRUE(PlainFileCanBeMade(folder_of(fits) / kCoditopoTable));
  ASSERT_FALSE(PlainFileCanBeMade(folder_of(too_long) / kCoditopoTable));
  while (too_long - fits > 1) {
    const std::size_t middle = (fits + too_long) / 2;
    (PlainFileCanBeMade(folder_of(middle) / kCoditopoTable) ? fits : too_long) =
        middle;
  }
  const fs::path deep = folder_of(fits);
  WriteFile(deep / kCoditopoTable, "coditopo");
  WriteFile(deep / "coditopo.dbf", "old copy");
  ExpectSilentSuccess(
      RunDbfshortWithin(sandbox_.path(), kRunLimit, {ProgramPath(deep)}));
  EXPECT_EQ(ReadFile(deep / "coditopo.dbf"), "coditopo");
  EXPECT_EQ(ListFolder(deep), (Names{"coditopo.dbf", kCoditopoTable}));
}

}  // namespace
}  // namespace dbfshort
