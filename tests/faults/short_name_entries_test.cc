// Runs the built program where the short names hold links, FIFOs, sockets
// and hard links, and where tables are links to their own short names.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/hostile_folder.h"
#include "tests/support/linked_tables.h"
#include "tests/support/program_runner.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Names = std::vector<std::string>;

// Builds folders where following a link or writing in place would reach the wrong file, runs the
// program there, and compares the folders with snapshots taken before the run. Each case pairs a
// title with a builder function or with arguments, so one test body serves its whole table. An
// entry standing at a short name is expected to be replaced by a new file, with exit status 0. A
// short name that a table links to is expected to stay, with exit status 1 and a report.
struct TargetCase {
  const char* title;
  // target is the path of the short name, table the table that is copied to it, and outside a
  // folder the run must leave alone. The lambdas below capture nothing, which lets them convert to
  // this plain function pointer.
  void (*make)(const fs::path& target, const fs::path& table,
               const fs::path& outside);
};

const TargetCase kTargetCases[] = {
    {"Fifo",
     [](const fs::path& target, const fs::path&, const fs::path&) {
       ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
     }},
    {"Socket", [](const fs::path& target, const fs::path&,
                  const fs::path&) { MakeSocket(target); }},
    {"DanglingLink",
     [](const fs::path& target, const fs::path&, const fs::path& outside) {
       fs::create_symlink(outside / "missing", target);
     }},
    {"LinkToAFileOutside",
     [](const fs::path& target, const fs::path&, const fs::path& outside) {
       fs::create_symlink(outside / "precious", target);
     }},
    {"HardLinkToAFileOutside",
     [](const fs::path& target, const fs::path&, const fs::path& outside) {
       // Both names share one inode, so truncating the short name in place would change precious
       // although no link is followed.
       fs::create_hard_link(outside / "precious", target);
     }},
    {"LinkToAFolderOutside",
     [](const fs::path& target, const fs::path&, const fs::path& outside) {
       fs::create_directory_symlink(outside, target);
     }},
    {"LinkToTheTable",
     [](const fs::path& target, const fs::path& table, const fs::path&) {
       fs::create_symlink(table.filename(), target);
     }},
    {"HardLinkToTheTable",
     [](const fs::path& target, const fs::path& table, const fs::path&) {
       fs::create_hard_link(table, target);
     }},
};

class HostileTargetTest : public HostileEntriesTest,
                          public testing::WithParamInterface<TargetCase> {};

TEST_P(HostileTargetTest, IsReplacedByARegularFile) {
  AddTable(folder_, kKeyedTable);
  GetParam().make(folder_ / kKeyedCopy, folder_ / kKeyedTable, outside_);
  outside_before_ = ReadFolderState(outside_);
  const EntryState table_before = ReadEntryState(folder_ / kKeyedTable);
  ExpectSilentSuccess(Run());
  // symlink_status looks at the entry itself; following it would let a link to a regular file
  // pass.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_ / kKeyedCopy)));
  EXPECT_EQ(ReadFile(folder_ / kKeyedCopy), table_before.content);
  // Equal content alone would also hold for a hard link to the table; a different inode shows a
  // separate file.
  EXPECT_NE(ReadEntryState(folder_ / kKeyedCopy).inode, table_before.inode);
  EXPECT_EQ(ReadEntryState(folder_ / kKeyedTable), table_before);
  EXPECT_EQ(ListFolder(folder_), (Names{kKeyedCopy, kKeyedTable}));
  ExpectNothingWrittenOutside();
}

INSTANTIATE_TEST_SUITE_P(AtTheShortName, HostileTargetTest,
                         testing::ValuesIn(kTargetCases),
                         [](const testing::TestParamInfo<TargetCase>& info) {
                           return std::string(info.param.title);
                         });

// A reference keeps an array an array; plain auto would decay it to a pointer, whose length
// ValuesIn cannot know.
const auto& kLinkedTableCases = kLinkedToOwnShortName;

class LinkedTableTest : public HostileEntriesTest,
                        public testing::WithParamInterface<LinkedTableCase> {};

TEST_P(LinkedTableTest, EndsTheRunBeforeDeletingTheShortName) {
  GetParam().make(folder_, outside_);
  outside_before_ = ReadFolderState(outside_);
  const FolderState before = ReadFolderState(folder_);
  // Read through the table's link, so the same read after the run shows that the data can still be
  // reached by that name.
  const std::string content = ReadFile(folder_ / kCasTable);
  const RunResult result = Run();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "dbfshort: cannot delete '" +
                            (folder_ / "cas.dbf").string() +
                            "': a file in the folder links to it\n");
  EXPECT_EQ(ReadFolderState(folder_), before);
  EXPECT_EQ(ReadFile(folder_ / kCasTable), content);
  ExpectNothingWrittenOutside();
}

INSTANTIATE_TEST_SUITE_P(
    ToItsShortName, LinkedTableTest, testing::ValuesIn(kLinkedTableCases),
    [](const testing::TestParamInfo<LinkedTableCase>& info) {
      return std::string(info.param.title);
    });

// The same folder reached by another path (a bind mount) is the same folder:
// a link through it to the short name still keeps the short name.
TEST_F(HostileEntriesTest, ALinkThroughABindMountOfTheFolderKeepsTheShortName) {
  if (geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
  TemporaryFolder alias;
  // A bind mount ignores the file system type and data, hence the null pointers. It can fail even
  // for root, for instance in a container, and then the test is skipped.
  if (mount(folder_.c_str(), alias.path().c_str(), nullptr, MS_BIND, nullptr) !=
      0) {
    GTEST_SKIP() << "cannot bind-mount: " << std::strerror(errno);
  }
  WriteFile(folder_ / "cas.dbf", "the table's only copy");
  // The link's text names alias, not folder_, so comparing paths as text would not find that both
  // lead to the same file.
  fs::create_symlink(alias / "cas.dbf", folder_ / kCasTable);
  const RunResult result = Run();
  // Detached before the checks. From here alias no longer shows the folder and the table's link
  // dangles, so the last check reads cas.dbf through folder_.
  umount2(alias.path().c_str(), MNT_DETACH);
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_EQ(result.err, "dbfshort: cannot delete '" +
                            (folder_ / "cas.dbf").string() +
                            "': a file in the folder links to it\n");
  EXPECT_EQ(ReadFile(folder_ / "cas.dbf"), "the table's only copy");
}

// Across a run over named paths: a table anywhere in the run that links to a
// short name the run replaces keeps its data, however the paths name it,
// since every table is known before the first copy.
struct NamedLinkCase {
  const char* title;
  std::vector<std::string> arguments;
};

const NamedLinkCase kNamedLinkCases[] = {
    {"InTheNextNamedFolder", {"a", "b"}},
    {"NamedAsATable", {"a", "b/vornex42cas_01ca.dbf"}},
    {"InAFolderBelow", {"-r", "."}},
};

class NamedPathsLinkTest : public testing::TestWithParam<NamedLinkCase> {};

TEST_P(NamedPathsLinkTest, KeepsTheShortNameThatALaterTableLinksTo) {
  TemporaryFolder root;
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  WriteFile(root / "a" / kCasTable, "a's table");
  WriteFile(root / "a" / "cas.dbf", "b's table's only copy");
  // Resolves from b, where the link lies: b/../a/cas.dbf is the file that the copy of a's table
  // would replace.
  fs::create_symlink("../a/cas.dbf", root / "b" / kCasTable);
  const FolderState a_before = ReadFolderState(root / "a");
  const RunResult result =
      RunDbfshortWithin(root.path(), kRunLimit, GetParam().arguments);
  EXPECT_EQ(result.exit_status, 1);
  // One expected text serves the three cases: the path is root's with a/cas.dbf added, without the
  // "." that the recursive case passes.
  EXPECT_EQ(result.err, "dbfshort: cannot delete '" +
                            (root.path() / "a" / "cas.dbf").string() +
                            "': a file in the folder links to it\n");
  EXPECT_EQ(ReadFolderState(root / "a"), a_before);
  EXPECT_EQ(ReadFile(root / "b" / kCasTable), "b's table's only copy");
}

INSTANTIATE_TEST_SUITE_P(AcrossTheRun, NamedPathsLinkTest,
                         testing::ValuesIn(kNamedLinkCases),
                         [](const testing::TestParamInfo<NamedLinkCase>& info) {
                           return std::string(info.param.title);
                         });

}  // namespace
}  // namespace dbfshort
