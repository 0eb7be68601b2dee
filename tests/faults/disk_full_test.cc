// Runs the built program on a small tmpfs that runs out of room during one
// table's copy, or that turns read-only, and on disks with room for each
// copy only once its old copy is gone. Needs root (to mount); skipped
// otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/loop_image.h"
#include "tests/support/program_runner.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr std::size_t kPage = 4096;
constexpr std::size_t kSmallTable = 16 * kPage;
constexpr std::size_t kFailingTable = 256 * kPage;

enum class Shortage { kBlocksMidCopy, kInodes };
// What stands at the failing table's short name before the run.
enum class OldTarget { kNone, kOwnFile, kHardLinkToTheTable };

struct DiskFullCase {
  const char* title;
  std::size_t
      failing;  // index in kTablesOfEachForm of the table whose copy fails
  OldTarget old_target;
  Shortage shortage;
  // Run through a view of the tmpfs that gives no anonymous files, so the
  // copy in the making has a temporary name.
  bool through_temporary_names = false;
};

class DiskFullTest : public testing::TestWithParam<DiskFullCase> {};

std::size_t RoundUpToPage(std::size_t bytes) {
  return (bytes + kPage - 1) / kPage * kPage;
}

TEST_P(DiskFullTest, EndsWithAReportAndLeavesNothingPartial) {
  const DiskFullCase& c = GetParam();
  TemporaryFolder folder;
  TmpfsMount tmpfs(folder.path(), "size=16m,mode=0700");
  if (!tmpfs.mounted()) GTEST_SKIP() << "disk full: " << tmpfs.why_not();

  std::size_t earlier_copies = 0;
  for (std::size_t i = 0; i < std::size(kTablesOfEachForm); ++i) {
    const std::size_t size = i == c.failing ? kFailingTable : kSmallTable;
    WriteFile(folder / kTablesOfEachForm[i].name,
              PatternContent(size, static_cast<unsigned>(i)));
    if (i < c.failing) earlier_copies += RoundUpToPage(size);
    // Later targets hold old files that must stay as they are.
    if (i > c.failing ||
        (i == c.failing && c.old_target == OldTarget::kOwnFile)) {
      WriteFile(folder / kTablesOfEachForm[i].short_name,
                "old " + std::to_string(i));
    }
  }
  const TableAndShortName& failing = kTablesOfEachForm[c.failing];
  if (c.old_target == OldTarget::kHardLinkToTheTable) {
    fs::create_hard_link(folder / failing.name, folder / failing.short_name);
  }
  // Deleting an old file of its own frees its page and inode before the copy.
  const bool old_target_frees = c.old_target == OldTarget::kOwnFile;
  const std::size_t old_failing_target = old_target_frees ? kPage : 0;
  if (c.shortage == Shortage::kBlocksMidCopy) {
    // Half of the failing table fits once the earlier copies are made and
    // the old target is gone.
    const std::size_t size = UsedBytes(folder.path()) + earlier_copies -
                             old_failing_target + kFailingTable / 2;
    tmpfs.Remount("size=" + std::to_string(size));
  } else {
    const std::size_t inodes = UsedInodes(folder.path()) + c.failing;
    tmpfs.Remount("nr_inodes=" + std::to_string(inodes));
  }
  std::unique_ptr<FolderWithoutAnonymousFiles> view;
  fs::path run_folder = folder.path();
  if (c.through_temporary_names) {
    view = std::make_unique<FolderWithoutAnonymousFiles>(folder.path());
    if (view->path().empty()) {
      GTEST_SKIP() << "temporary names: " << view->why_not();
    }
    run_folder = view->path();
  }
  const FolderState before = ReadFolderState(folder.path());

  const RunResult result = RunDbfshortWithin(run_folder, kRunLimit);
  ASSERT_FALSE(result.timed_out);

  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "dbfshort: cannot copy '" + std::string(failing.name) +
                            "' to '" +
                            (run_folder / failing.short_name).string() +
                            "': No space left on device\n");
  // Every table unchanged; earlier copies whole; the failing target gone
  // (it was deleted before the copy); later targets untouched; nothing else.
  const FolderState after = ReadFolderState(folder.path());
  std::vector<std::string> expected_names;
  for (std::size_t i = 0; i < std::size(kTablesOfEachForm); ++i) {
    const TableAndShortName& table = kTablesOfEachForm[i];
    expected_names.push_back(table.name);
    EXPECT_EQ(after.at(table.name), before.at(table.name)) << table.name;
    if (i < c.failing) {
      expected_names.push_back(table.short_name);
      const EntryState& copy = after.at(table.short_name);
      EXPECT_TRUE(S_ISREG(copy.mode)) << table.short_name;
      EXPECT_TRUE(copy.content == before.at(table.name).content)
          << table.short_name << " is not a whole copy";
    } else if (i > c.failing) {
      expected_names.push_back(table.short_name);
      EXPECT_EQ(after.at(table.short_name), before.at(table.short_name))
          << table.short_name;
    }
  }
  std::vector<std::string> names;
  for (const auto& [name, state] : after) names.push_back(name);
  std::sort(expected_names.begin(), expected_names.end());
  EXPECT_EQ(names, expected_names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiskFullTest,
    testing::Values(DiskFullCase{"FirstTable", 0, OldTarget::kNone,
                                 Shortage::kBlocksMidCopy},
                    DiskFullCase{"MiddleTable", 1, OldTarget::kNone,
                                 Shortage::kBlocksMidCopy},
                    DiskFullCase{"MiddleTableOverAnOldCopy", 1,
                                 OldTarget::kOwnFile, Shortage::kBlocksMidCopy},
                    DiskFullCase{"LastTableOverAHardLinkToIt", 2,
                                 OldTarget::kHardLinkToTheTable,
                                 Shortage::kBlocksMidCopy},
                    // An old target would give back its inode (a hard link
                    // too, on newer kernels) just before the copy needs one.
                    DiskFullCase{"NoInodeForTheMiddleCopy", 1, OldTarget::kNone,
                                 Shortage::kInodes},
                    DiskFullCase{"NoInodeForTheLastCopy", 2, OldTarget::kNone,
                                 Shortage::kInodes},
                    DiskFullCase{"MiddleTableUnderATemporaryName", 1,
                                 OldTarget::kOwnFile, Shortage::kBlocksMidCopy,
                                 true},
                    DiskFullCase{"NoInodeForATemporaryName", 1,
                                 OldTarget::kNone, Shortage::kInodes, true}),
    [](const testing::TestParamInfo<DiskFullCase>& info) {
      return std::string(info.param.title);
    });

TEST(ReadOnlyFileSystemTest, EndsAtTheFirstTableAndChangesNothing) {
  TemporaryFolder folder;
  TmpfsMount tmpfs(folder.path(), "size=16m,mode=0700");
  if (!tmpfs.mounted()) GTEST_SKIP() << "read-only: " << tmpfs.why_not();
  for (const TableAndShortName& table : kTablesOfEachForm) {
    WriteFile(folder / table.name, PatternContent(kSmallTable, 1));
  }
  // An old copy of the first table: the run fails deleting it.
  WriteFile(folder / kTablesOfEachForm[0].short_name, "old");
  tmpfs.Remount("ro");
  const FolderState before = ReadFolderState(folder.path());

  const RunResult result = RunDbfshortWithin(folder.path(), kRunLimit);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "dbfshort: cannot delete '" +
                (folder / kTablesOfEachForm[0].short_name).string() +
                "': Read-only file system\n");
  EXPECT_EQ(ReadFolderState(folder.path()), before);
}

// A table that links to its own short name through a FUSE view of its
// folder: the view shows another device, so its inode proves nothing, and
// the run cannot tell the short name from the table's file: it keeps it,
// with the report; on a disk with no room for the copy, the copy's report
// comes first. Either way the file stays.
struct LinkedThroughAViewCase {
  const char* title;
  bool room_for_the_copy;
  const char* limit = "";  // what prlimit sets, or nothing
};

// A folder on a tmpfs of its own, and a FUSE view of it.
class ViewOfATmpfsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!tmpfs_.mounted()) GTEST_SKIP() << tmpfs_.why_not();
    view_ = std::make_unique<FolderWithoutAnonymousFiles>(folder_.path());
    if (view_->path().empty()) GTEST_SKIP() << view_->why_not();
  }

  TemporaryFolder folder_;
  TmpfsMount tmpfs_{folder_.path(), "size=16m,mode=0700"};
  std::unique_ptr<FolderWithoutAnonymousFiles> view_;
};

class LinkedThroughAViewTest
    : public ViewOfATmpfsTest,
      public testing::WithParamInterface<LinkedThroughAViewCase> {};

TEST_P(LinkedThroughAViewTest, TheShortNameKeepsTheTablesData) {
  const TemporaryFolder& folder = folder_;
  const std::string data = PatternContent(kFailingTable, 9);
  WriteFile(folder / "cas.dbf", data);
  fs::create_symlink(view_->path() / "cas.dbf", folder / kCasTable);
  const std::size_t room =
      GetParam().room_for_the_copy ? 2 * kFailingTable : kFailingTable / 4;
  tmpfs_.Remount("size=" + std::to_string(UsedBytes(folder.path()) + room));
  TemporaryFolder launcher_folder;
  std::unique_ptr<ScopedLauncher> limited;
  if (*GetParam().limit != '\0') {
    limited = std::make_unique<ScopedLauncher>(
        launcher_folder.path(), std::string("prlimit ") + GetParam().limit);
    if (!limited->Works()) GTEST_SKIP() << "prlimit (util-linux) is missing";
  }

  const RunResult result = RunDbfshortWithin(folder.path(), kRunLimit);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1);
  if (GetParam().room_for_the_copy) {
    EXPECT_EQ(result.err, "dbfshort: cannot delete '" +
                              (folder / "cas.dbf").string() +
                              "': cannot tell it apart from the file that '" +
                              (folder / kCasTable).string() + "' links to\n");
  } else {
    EXPECT_EQ(result.err, "dbfshort: cannot copy '" + std::string(kCasTable) +
                              "' to '" + (folder / "cas.dbf").string() +
                              "': No space left on device\n");
  }
  EXPECT_TRUE(ReadFile(folder / "cas.dbf") == data) << "the table's data";
  EXPECT_TRUE(fs::is_symlink(folder / kCasTable));
  EXPECT_EQ(ListFolder(folder.path()),
            (std::vector<std::string>{"cas.dbf", kCasTable}));
}

INSTANTIATE_TEST_SUITE_P(
    OnATmpfs, LinkedThroughAViewTest,
    testing::Values(LinkedThroughAViewCase{"WithRoomForTheCopy", true},
                    LinkedThroughAViewCase{"WithNoRoomForTheCopy", false},
                    // Too few for copies made ahead: each is made ahead
                    // alone.
                    LinkedThroughAViewCase{"UnderALimitOf64OpenFiles", true,
                                           "--nofile=64:64"}),
    [](const testing::TestParamInfo<LinkedThroughAViewCase>& info) {
      return std::string(info.param.title);
    });

// A table in one named folder that links through a FUSE view to the short
// name of another's table: whichever folder comes first, that short name
// is kept, and the table still reads its own data.
using LinkedThroughAViewElsewhereTest = ViewOfATmpfsTest;

TEST_F(LinkedThroughAViewElsewhereTest, AShortNameInAnotherFolderIsKept) {
  const TemporaryFolder& folder = folder_;
  for (const bool linked_first : {false, true}) {
    SCOPED_TRACE(linked_first ? "the linked table's folder first"
                              : "its target's first");
    for (const char* name : {"a", "b"}) fs::remove_all(folder / name);
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "b");
    WriteFile(folder / "b" / "cas.dbf", "the linked table's data");
    WriteFile(folder / "b" / kCasTable, "b's table");
    fs::create_symlink(view_->path() / "b" / "cas.dbf",
                       folder / "a" / kCasTable);

    const std::vector<std::string> paths =
        linked_first ? std::vector<std::string>{"a", "b"}
                     : std::vector<std::string>{"b", "a"};
    const RunResult result = RunDbfshortWithin(folder.path(), kRunLimit, paths);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "dbfshort: cannot delete '" +
                              (folder / "b" / "cas.dbf").string() +
                              "': cannot tell it apart from the file that '" +
                              (folder / "a" / kCasTable).string() +
                              "' links to\n");
    EXPECT_EQ(ReadFile(folder / "b" / "cas.dbf"), "the linked table's data");
    EXPECT_EQ(ReadFile(folder / "a" / kCasTable), "the linked table's data");
  }
}

// Where the disk is nearly full.
enum class NearlyFull { kTmpfs, kTmpfsUnderTemporaryNames, kExt4 };

class NearlyFullDiskTest : public testing::TestWithParam<NearlyFull> {};

constexpr std::size_t kTablesOverOldCopies = 6;
constexpr std::size_t kLargeTable = 256 * kPage;

// Fills the file system holding `folder` up to what it gives, then frees
// `free` bytes again.
void FillUpTo(const fs::path& folder, std::size_t free) {
  struct statvfs status;
  ASSERT_EQ(statvfs(folder.c_str(), &status), 0);
  const int fd =
      open((folder / "filler").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::size_t size = static_cast<std::size_t>(status.f_bfree) * status.f_frsize;
  while (size > free && fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0) {
    size -= 16 * kPage;
  }
  ASSERT_GT(size, free);
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size - free)), 0);
  close(fd);
  sync();
}

// Every table stands over an old copy its own size, and the disk has room
// for one and a half copies: one table after another, each delete makes
// the room its copy needs. A run that makes copies ahead must then make
// them one by one too, and copy every table.
TEST_P(NearlyFullDiskTest, EveryTableIsCopiedAsOneAfterAnotherWouldBe) {
  TemporaryFolder folder;
  std::unique_ptr<TmpfsMount> tmpfs;
  std::unique_ptr<LoopImage> image;
  fs::path disk = folder.path();
  if (GetParam() == NearlyFull::kExt4) {
    image = std::make_unique<LoopImage>(ImageKind::kExt4, 128);
    if (!image->mounted()) GTEST_SKIP() << image->why_not();
    disk = image->point();
  } else {
    tmpfs = std::make_unique<TmpfsMount>(folder.path(), "size=64m,mode=0700");
    if (!tmpfs->mounted()) GTEST_SKIP() << tmpfs->why_not();
  }
  for (std::size_t number = 0; number < kTablesOverOldCopies; ++number) {
    WriteFile(disk / NumberedTable(static_cast<int>(number)),
              PatternContent(kLargeTable, static_cast<unsigned>(number)));
    WriteFile(disk / NumberedCopy(static_cast<int>(number)),
              PatternContent(kLargeTable, static_cast<unsigned>(number + 50)));
  }
  const std::size_t room = kLargeTable * 3 / 2;
  if (tmpfs) {
    tmpfs->Remount("size=" + std::to_string(UsedBytes(disk) + room));
  } else {
    FillUpTo(disk, room);
  }
  std::unique_ptr<FolderWithoutAnonymousFiles> view;
  fs::path run_folder = disk;
  if (GetParam() == NearlyFull::kTmpfsUnderTemporaryNames) {
    view = std::make_unique<FolderWithoutAnonymousFiles>(disk);
    if (view->path().empty()) {
      GTEST_SKIP() << "temporary names: " << view->why_not();
    }
    run_folder = view->path();
  }

  const RunResult result = RunDbfshortWithin(run_folder, kRunLimit);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  for (std::size_t number = 0; number < kTablesOverOldCopies; ++number) {
    EXPECT_TRUE(ReadFile(disk / NumberedCopy(static_cast<int>(number))) ==
                ReadFile(disk / NumberedTable(static_cast<int>(number))))
        << NumberedCopy(static_cast<int>(number)) << " is not a whole copy";
  }
  const std::vector<std::string> names = ListFolder(disk);
  for (const std::string& name : names) {
    EXPECT_TRUE(name.starts_with("vornex42") || name.starts_with('f') ||
                name == "filler" || name == "lost+found")
        << "stray entry " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(On, NearlyFullDiskTest,
                         testing::Values(NearlyFull::kTmpfs,
                                         NearlyFull::kTmpfsUnderTemporaryNames,
                                         NearlyFull::kExt4),
                         [](const testing::TestParamInfo<NearlyFull>& info) {
                           switch (info.param) {
                             case NearlyFull::kTmpfs:
                               return "Tmpfs";
                             case NearlyFull::kTmpfsUnderTemporaryNames:
                               return "TmpfsUnderTemporaryNames";
                             case NearlyFull::kExt4:
                               return "Ext4";
                           }
                           return "";
                         });

}  // namespace
}  // namespace dbfshort
