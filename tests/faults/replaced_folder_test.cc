// A folder below the run's, swapped for a link or for another folder while
// a real run goes on: held at a known step by a gate on an open, once while
// the run plans, once between its planning and the placing of that folder.
// The folder is never followed: the run ends with a report that names it,
// and nothing outside the tree, nor in the moved folder, changes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/loop_image.h"
#include "tests/support/open_gate.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

enum class Usurper {
  kALinkToAFolderOutside,
  kAFolderFromOutside,
  kALinkToItselfMoved,  // the same folder, now reached through a link
};

// The open the swap waits for.
enum class Instant {
  kWhileThePlanIsMade,  // the first subfolder's, after its parent's listing
  kBeforeItsPlacement,  // the first table's, once the whole run is planned
};

struct ReplacedCase {
  const char* title;
  Usurper usurper;
  Instant instant;
  bool named = false;  // a and b named on the command line, not found by -r
};

class ReplacedFolderTest : public testing::TestWithParam<ReplacedCase> {
 protected:
  // tree/a and tree/b each hold a table and an old copy; outside holds a
  // table and a file at the same short name, which must stay.
  ReplacedFolderTest()
      : tree_(fs::canonical(sandbox_.path()) / "tree"),
        outside_(sandbox_ / "outside"),
        moved_(sandbox_ / "b.moved") {
    for (const fs::path& folder : {tree_ / "a", tree_ / "b", outside_}) {
      fs::create_directories(folder);
      AddTable(folder, kCasTable, folder.filename().string() + " table");
      WriteFile(folder / "cas.dbf", "old in " + folder.filename().string());
    }
  }
  void SetUp() override { SkipUnderWine("a Linux run's folders"); }

  void Swap(Usurper usurper) {
    fs::rename(tree_ / "b", moved_);
    if (usurper == Usurper::kALinkToAFolderOutside) {
      fs::create_directory_symlink(outside_, tree_ / "b");
    } else if (usurper == Usurper::kALinkToItselfMoved) {
      fs::create_directory_symlink(moved_, tree_ / "b");
    } else {
      fs::rename(outside_, tree_ / "b");
    }
  }
  fs::path UsurperPath(Usurper usurper) const {
    return usurper == Usurper::kAFolderFromOutside ? tree_ / "b" : outside_;
  }

  TemporaryFolder sandbox_;
  fs::path tree_;
  fs::path outside_;
  fs::path moved_;
};

TEST_P(ReplacedFolderTest, IsNeverFollowedAndEndsTheRunNamingIt) {
  const ReplacedCase& c = GetParam();
  const FolderState outside_before = ReadFolderState(outside_);
  const FolderState b_before = ReadFolderState(tree_ / "b");
  const fs::path gated = c.instant == Instant::kWhileThePlanIsMade
                             ? tree_ / "a"
                             : tree_ / "a" / kCasTable;
  RunResult result;
  {
    OpenGate gate(gated, [&] { Swap(c.usurper); });
    if (!gate.works()) GTEST_SKIP() << gate.why_not();
    result = RunDbfshortWithin(tree_, kRunLimit,
                               c.named ? std::vector<std::string>{"a", "b"}
                                       : std::vector<std::string>{"-r"});
    ASSERT_TRUE(gate.changed()) << "the run never opened " << gated;
  }

  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "dbfshort: cannot open folder '" +
                            (tree_ / "b").string() +
                            "': it was replaced during the run\n");
  EXPECT_EQ(ReadFolderState(UsurperPath(c.usurper)), outside_before);
  EXPECT_EQ(ReadFolderState(moved_), b_before);
  // Planning comes before any change; a folder placed before stays placed.
  EXPECT_EQ(ReadFile(tree_ / "a" / "cas.dbf"),
            c.instant == Instant::kWhileThePlanIsMade ? "old in a" : "a table");
}

INSTANTIATE_TEST_SUITE_P(
    ByARealRun, ReplacedFolderTest,
    testing::Values(ReplacedCase{"ByALinkWhileThePlanIsMade",
                                 Usurper::kALinkToAFolderOutside,
                                 Instant::kWhileThePlanIsMade},
                    ReplacedCase{"ByAnotherFolderWhileThePlanIsMade",
                                 Usurper::kAFolderFromOutside,
                                 Instant::kWhileThePlanIsMade},
                    ReplacedCase{"ByALinkBeforeItsPlacement",
                                 Usurper::kALinkToAFolderOutside,
                                 Instant::kBeforeItsPlacement},
                    ReplacedCase{"ByAnotherFolderBeforeItsPlacement",
                                 Usurper::kAFolderFromOutside,
                                 Instant::kBeforeItsPlacement},
                    ReplacedCase{"ByALinkToItselfBeforeItsPlacement",
                                 Usurper::kALinkToItselfMoved,
                                 Instant::kBeforeItsPlacement},
                    // Named, it must stay the folder its listing found,
                    // and not be reached through a link put at its path.
                    ReplacedCase{"NamedByALinkBeforeItsPlacement",
                                 Usurper::kALinkToAFolderOutside,
                                 Instant::kBeforeItsPlacement, true},
                    ReplacedCase{"NamedByALinkToItselfBeforeItsPlacement",
                                 Usurper::kALinkToItselfMoved,
                                 Instant::kBeforeItsPlacement, true}),
    [](const testing::TestParamInfo<ReplacedCase>& info) {
      return std::string(info.param.title);
    });

// The named folder itself swapped for a link while the run plans the
// folders below it: the run stays in the folder it listed for the rest of
// the plan, and the placement, which opens the named folder again, finds
// another there and ends the run before anything changes.
TEST_F(ReplacedFolderTest, ANamedFolderSwappedWhileThePlanIsMadeEndsTheRun) {
  const FolderState outside_before = ReadFolderState(outside_);
  const FolderState tree_before = ReadFolderState(tree_);
  const fs::path moved_tree = sandbox_ / "tree.moved";
  RunResult result;
  {
    OpenGate gate(tree_ / "a", [&] {
      fs::rename(tree_, moved_tree);
      fs::create_directory_symlink(outside_, tree_);
    });
    if (!gate.works()) GTEST_SKIP() << gate.why_not();
    result =
        RunDbfshortWithin(sandbox_.path(), kRunLimit, {"-r", tree_.string()});
    ASSERT_TRUE(gate.changed()) << "the run never opened " << tree_ / "a";
  }

  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "dbfshort: cannot open folder '" + tree_.string() +
                            "': it was replaced during the run\n");
  EXPECT_EQ(ReadFolderState(outside_), outside_before);
  EXPECT_EQ(ReadFolderState(moved_tree), tree_before);
}

// On ext4 and XFS a removed folder's inode number goes to a folder made
// after it. Held before its placement, tree/sub is removed, folders are
// made until one has its number, and that one, which holds a table and its
// own cas.dbf, is moved to tree/sub: the same device and inode, another
// birth time (or, on ext4 without birth times, another generation).
class ReusedInodeTest : public testing::TestWithParam<ImageKind> {};

TEST_P(ReusedInodeTest, AFolderGivenTheNumberOfARemovedOneIsAnotherFolder) {
  if (SkipUnderWine("a Linux run's folders")) return;
  LoopImage image(GetParam(), 300);
  if (!image.mounted()) GTEST_SKIP() << image.why_not();
  const fs::path tree = image.point() / "tree";
  const fs::path scratch = image.point() / "scratch";
  for (const fs::path& folder : {tree / "a", tree / "sub", scratch}) {
    fs::create_directories(folder);
  }
  for (const char* name : {"a", "sub"}) {
    AddTable(tree / name, kCasTable, std::string(name) + " table");
    WriteFile(tree / name / kCasCopy, std::string("old in ") + name);
  }
  FolderState usurper_before;
  bool reused = false;
  const auto reuse = [&] {
    struct stat status;
    if (stat((tree / "sub").c_str(), &status) != 0) return;
    fs::remove_all(tree / "sub");
    for (int made = 0; made < 10000 && !reused; ++made) {
      const fs::path folder = scratch / std::to_string(made);
      struct stat made_status;
      if (mkdir(folder.c_str(), 0755) != 0 ||
          stat(folder.c_str(), &made_status) != 0) {
        return;
      }
      if (made_status.st_ino != status.st_ino) continue;
      AddTable(folder, kCasTable, "another folder's table");
      WriteFile(folder / kCasCopy, "another folder's own cas.dbf");
      usurper_before = ReadFolderState(folder);
      fs::rename(folder, tree / "sub");
      reused = true;
    }
  };
  RunResult result;
  {
    OpenGate gate(tree / "a" / kCasTable, reuse);
    if (!gate.works()) GTEST_SKIP() << gate.why_not();
    result = RunDbfshortWithin(tree, kRunLimit, {"-r"});
    ASSERT_TRUE(gate.changed()) << "the run never opened a's table";
  }
  if (!reused) GTEST_SKIP() << "no new folder was given the removed number";

  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "dbfshort: cannot open folder '" +
                            (tree / "sub").string() +
                            "': it was replaced during the run\n");
  EXPECT_EQ(ReadFolderState(tree / "sub"), usurper_before);
  EXPECT_EQ(ReadFile(tree / "a" / kCasCopy), "a table");
}

INSTANTIATE_TEST_SUITE_P(On, ReusedInodeTest,
                         testing::Values(ImageKind::kExt4,
                                         ImageKind::kExt4WithoutBirthTimes,
                                         ImageKind::kXfs),
                         [](const testing::TestParamInfo<ImageKind>& info) {
                           return ImageKindName(info.param);
                         });

// A file system mounted on a subfolder: its listing's inode number is the
// folder beneath the mount, not the one a run enters, which is still the
// folder the listing shows.
TEST_F(ReplacedFolderTest, AMountPointIsNoReplacedFolder) {
  TmpfsMount mount(tree_ / "b", "size=1m,mode=0755");
  if (!mount.mounted()) GTEST_SKIP() << mount.why_not();
  WriteFile(tree_ / "b" / kCasTable, "mounted table");

  const RunResult result = RunDbfshortWithin(tree_, kRunLimit, {"-r"});

  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(ReadFile(tree_ / "b" / "cas.dbf"), "mounted table");
  EXPECT_EQ(ReadFile(tree_ / "a" / "cas.dbf"), "a table");
}

}  // namespace
}  // namespace dbfshort
