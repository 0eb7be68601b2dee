// Runs the built program on a FUSE file system that accepts a large copy's
// writes and reports their failure late: at a close, at a flush to disk,
// after its link, or mid-write; or that ends a large table's reads before
// its size, or makes it grow while it is read. Such a copy never gets its
// short name. Or whose reads never answer, which a run that fails before
// it reads there never waits for.
// Needs root and libfuse3; skipped otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr std::size_t kSmallTable = 64 * 1024;
// Past the file system's mark of 2 MiB, where its failures start.
constexpr std::size_t kLargeTable = 4 << 20;

struct LateErrorCase {
  const char* title;
  const char* mode;    // as late_error_fs takes it
  bool anonymous;      // whether the mount gives anonymous files
  std::string reason;  // as the report gives it
};

constexpr char kEndedShort[] = "the table's copy ended short";

const LateErrorCase kLateErrorCases[] = {
    {"AtTheCloseOfATemporaryName", "close", false, std::strerror(ENOSPC)},
    {"AtTheCloseOfAnAnonymousFile", "close", true, std::strerror(ENOSPC)},
    {"AtTheFlushToDiskOfATemporaryName", "fsync", false, std::strerror(EIO)},
    {"AtTheFlushToDiskOfAnAnonymousFile", "fsync", true, std::strerror(EIO)},
    {"MidWriteUnderATemporaryName", "write", false, std::strerror(ENOSPC)},
    {"MidWriteOfAnAnonymousFile", "write", true, std::strerror(ENOSPC)},
    {"AtTheCloseOnlyOnceAnAnonymousFileHasItsName", "late-close", true,
     std::strerror(ENOSPC)},
    // A read that ends early looks like the table's end.
    {"AReadEndingBeforeTheTablesSizeUnderATemporaryName", "short-read", false,
     kEndedShort},
    {"AReadEndingBeforeTheTablesSizeOfAnAnonymousFile", "short-read", true,
     kEndedShort},
    // A table that another program writes to while it is copied.
    {"ATableThatGrowsWhileItIsCopied", "grows", false,
     "the table changed size while it was copied"},
};

class LateWriteErrorTest : public testing::TestWithParam<LateErrorCase> {
 protected:
  void SetUp() override {
    const std::string file_system = DBFSHORT_LATE_ERROR_FS;
    if (file_system.empty()) GTEST_SKIP() << "built without libfuse3";
    if (geteuid() != 0)
      GTEST_SKIP() << "mounting a FUSE file system needs root";
    std::string command = file_system + " '" + backing_.path().string() +
                          "' '" + mount_point_.path().string() + "' " +
                          GetParam().mode;
    if (GetParam().anonymous) command += " anonymous";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    mounted_ = true;
    ASSERT_EQ(AnonymousFilesServe(mount_point_.path()), GetParam().anonymous);
  }
  void TearDown() override {
    if (mounted_) umount2(mount_point_.path().c_str(), MNT_DETACH);
  }

  TemporaryFolder backing_;
  TemporaryFolder mount_point_;
  bool mounted_ = false;
};

TEST_P(LateWriteErrorTest, TheCopyIsNeverPlacedAndTheRunEndsWithTheReport) {
  const LateErrorCase& c = GetParam();
  const fs::path& backing = backing_.path();
  // Walk order: coditopo, then cas (the large one), then keyed.
  for (const TableAndShortName& table : kTablesOfEachForm) {
    const bool large = table.name == std::string(kCasTable);
    WriteFile(backing / table.name,
              PatternContent(large ? kLargeTable : kSmallTable,
                             static_cast<unsigned>(table.name[0])));
    if (table.name != std::string(kCoditopoTable)) {
      WriteFile(backing / table.short_name, "old copy");
    }
  }

  EntryWatch names({backing}, IN_CREATE | IN_MOVED_TO);

  const RunResult result = RunDbfshortWithin(mount_point_.path(), kRunLimit);

  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "dbfshort: cannot copy '" + std::string(kCasTable) +
                            "' to '" +
                            (mount_point_.path() / "cas.dbf").string() +
                            "': " + c.reason + "\n");
  // The copy before stays whole; the failing one's short name is empty (its
  // old file went first), never partial; the later one is untouched;
  // nothing stray is left.
  EXPECT_TRUE(ReadFile(backing / "coditopo.dbf") ==
              ReadFile(backing / kCoditopoTable));
  EXPECT_EQ(ReadFile(backing / "fAB12an.dbf"), "old copy");
  // The name appears only where no close can come before it.
  const std::vector<std::string> events = names.Events();
  const bool named =
      std::any_of(events.begin(), events.end(), [&](const std::string& event) {
        return event.starts_with((backing / "cas.dbf").string() + ":");
      });
  EXPECT_EQ(named, c.mode == std::string("late-close"));
  EXPECT_EQ(ListFolder(backing),
            (std::vector<std::string>{"coditopo.dbf", kCoditopoTable,
                                      "fAB12an.dbf", kCasTable, kKeyedTable}));
}

// A flush that fails as sshfs -o reconnect's do when its connection is
// lost: the copy is made again, reading its table afresh (what was opened
// before reads nothing more), and the run ends whole.
class LostConnectionTest : public LateWriteErrorTest {};

TEST_P(LostConnectionTest, TheCopyIsMadeAgainFromItsTableOpenedAfresh) {
  const fs::path& backing = backing_.path();
  std::vector<std::string> contents;
  for (const TableAndShortName& table : kTablesOfEachForm) {
    const bool large = table.name == std::string(kCasTable);
    contents.push_back(PatternContent(large ? kLargeTable : kSmallTable,
                                      static_cast<unsigned>(table.name[0])));
    WriteFile(backing / table.name, contents.back());
    WriteFile(backing / table.short_name, "old copy");
  }

  const RunResult result = RunDbfshortWithin(mount_point_.path(), kRunLimit);

  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  for (std::size_t i = 0; i < std::size(kTablesOfEachForm); ++i) {
    const TableAndShortName& table = kTablesOfEachForm[i];
    SCOPED_TRACE(table.short_name);
    const std::string copy = ReadFile(backing / table.short_name);
    EXPECT_EQ(copy.size(), contents[i].size());
    EXPECT_TRUE(copy == contents[i]);
    EXPECT_TRUE(ReadFile(backing / table.name) == contents[i]);
  }
  EXPECT_EQ(ListFolder(backing).size(), 2 * std::size(kTablesOfEachForm));
}

// A table opened ahead of its copy, on a file system whose reads never
// answer and whose read-ahead window is raised (as one tunes a network file
// system's): the run is asked to read it meanwhile, then fails before its
// copy. The failure ends the run at once, never waiting for that read.
class HungReadTest : public LateWriteErrorTest {};

TEST_P(HungReadTest, AFailureEndsTheRunWithoutWaitingForATableOpenedAhead) {
  const TemporaryFolder folder;
  const fs::path& backing = backing_.path();
  struct stat mount;
  ASSERT_EQ(stat(mount_point_.path().c_str(), &mount), 0);
  const std::string window =
      "/sys/class/bdi/" + std::to_string(major(mount.st_dev)) + ":" +
      std::to_string(minor(mount.st_dev)) + "/read_ahead_kb";
  WriteFile(window, "32768");
  ASSERT_EQ(ReadFile(window), "32768\n");
  // Walk order: coditopo (copied, so its file system copies bytes), cas
  // (whose short name is a full folder: its placement fails), then the
  // keyed one, opened ahead while cas is made. Its blocks, allocated and
  // never written, end the batch before it.
  WriteFile(folder.path() / kCoditopoTable, PatternContent(2 << 20, 'c'));
  WriteFile(folder.path() / kCasTable, PatternContent(kSmallTable, 'a'));
  fs::create_directories(folder.path() / "cas.dbf" / "x");
  const int big =
      open((backing / "big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(big, 0);
  EXPECT_EQ(posix_fallocate(big, 0, off_t{300} << 20), 0);
  close(big);
  fs::create_symlink(mount_point_.path() / "big", folder.path() / kKeyedTable);

  // LeakSanitizer's check at exit stops every thread, which a thread in a
  // killable kernel wait never does: under the sanitizers only, the run is
  // let end without that check.
  const char* const sanitizer_options = std::getenv("ASAN_OPTIONS");
  const std::string kept = sanitizer_options ? sanitizer_options : "";
  setenv("ASAN_OPTIONS", (kept + ":detect_leaks=0").c_str(), 1);
  const RunResult result =
      RunDbfshortWithin(folder.path(), std::chrono::seconds(10));
  if (sanitizer_options) {
    setenv("ASAN_OPTIONS", kept.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }

  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "dbfshort: cannot copy '" + std::string(kCasTable) +
                            "' to '" + (folder.path() / "cas.dbf").string() +
                            "': " + std::strerror(EISDIR) + "\n");
  EXPECT_FALSE(fs::exists(folder.path() / "fAB12an.dbf"));
}

INSTANTIATE_TEST_SUITE_P(Unanswered, HungReadTest,
                         testing::Values(LateErrorCase{"Reads", "hung-read",
                                                       false, ""}),
                         [](const testing::TestParamInfo<LateErrorCase>& info) {
                           return std::string(info.param.title);
                         });

const LateErrorCase kLostConnectionCases[] = {
    {"UnderATemporaryName", "lost-connection", false, ""},
    {"OfAnAnonymousFile", "lost-connection", true, ""},
};

INSTANTIATE_TEST_SUITE_P(Whole, LostConnectionTest,
                         testing::ValuesIn(kLostConnectionCases),
                         [](const testing::TestParamInfo<LateErrorCase>& info) {
                           return std::string(info.param.title);
                         });

INSTANTIATE_TEST_SUITE_P(Reported, LateWriteErrorTest,
                         testing::ValuesIn(kLateErrorCases),
                         [](const testing::TestParamInfo<LateErrorCase>& info) {
                           return std::string(info.param.title);
                         });

}  // namespace
}  // namespace dbfshort
