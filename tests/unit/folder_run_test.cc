#include "app/folder_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/support/one_by_one_oracle.h"
#include "tests/support/plain_run.h"
#include "tests/support/virtual_file_system.h"

namespace dbfshort {
namespace {

using Calls = std::vector<std::string>;

constexpr char kKeyed[] = "vornex42dg1fAB12an00001.dbf";
constexpr char kCas[] = "vornex42cas_01ca.dbf";

TEST(FolderRunTest, MakesTheCallsInWalkOrder) {
  VirtualFileSystem fs("/data");
  fs.AddListedFile(kKeyed);
  fs.AddListedFile("notes.txt");
  fs.AddListedFile(kCas);
  fs.AddFileAt("/data/cas.dbf");
  RunFolder(fs);
  EXPECT_EQ(fs.calls(),
            (Calls{"CurrentDirectory", "GetFolder /data", "Files",
                   "OpenTable vornex42cas_01ca.dbf /data/cas.dbf",
                   "PrepareCopy vornex42cas_01ca.dbf",
                   "OpenTable vornex42dg1fAB12an00001.dbf /data/fAB12an.dbf",
                   "PrepareCopy vornex42dg1fAB12an00001.dbf", "FlushCopies",
                   "fileexists /data/cas.dbf", "deletefile /data/cas.dbf force",
                   "copyfile vornex42cas_01ca.dbf /data/cas.dbf overwrite",
                   "fileexists /data/fAB12an.dbf",
                   "copyfile vornex42dg1fAB12an00001.dbf /data/fAB12an.dbf "
                   "overwrite",
                   "FlushNames"}));
}

TEST(FolderRunTest, NamesThatAreNotTablesNeverReachTheRules) {
  // Each would match a rule if its extension were not checked first.
  VirtualFileSystem fs;
  for (const char* name :
       {"vornex42dg1fAB12an00001.txt", "vornex42cas_01ca.dbx",
        "coditopo_07ca.DBF~", "vornex42dg1fAB12an0.dbf.bak"}) {
    fs.AddListedFile(name);
  }
  RunFolder(fs);
  EXPECT_EQ(fs.calls(),
            (Calls{"CurrentDirectory", "GetFolder /data", "Files"}));
}

TEST(FolderRunTest, JoinsTheFolderAsPlainTextEvenAtADriveRoot) {
  VirtualFileSystem fs("C:\\", '\\');
  fs.AddListedFile("coditopo_07ca.dbf");
  const std::vector<PlannedCopy> expected = {
      {"coditopo_07ca.dbf", "C:\\\\coditopo.dbf"}};
  EXPECT_EQ(PlanFolderRun(fs), expected);
}

TEST(FolderRunTest, WalksInFoldedNameOrderSoTheLastSharerWins) {
  VirtualFileSystem fs;
  // Same short name fAB12an.dbf; the walk reaches the upper-case free part
  // first (digits sort before letters).
  fs.AddListedFile("vornex42dg1fAB12anzzzzz.dbf");
  fs.AddListedFile("vornex42dg1fAB12an00001.dbf");
  fs.AddListedFile("VORNEX42DG1FAB12AN0000A.DBF");
  const std::vector<PlannedCopy> plan = PlanFolderRun(fs);
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0].name, "vornex42dg1fAB12an00001.dbf");
  EXPECT_EQ(plan[1].name, "VORNEX42DG1FAB12AN0000A.DBF");
  EXPECT_EQ(plan[2].name, "vornex42dg1fAB12anzzzzz.dbf");
  RunFolder(fs);
  EXPECT_EQ(fs.CopiedFrom("/data/fAB12an.dbf"), "vornex42dg1fAB12anzzzzz.dbf");
}

TEST(FolderRunTest, PlanningTouchesNothing) {
  VirtualFileSystem fs;
  fs.AddListedFile(kKeyed);
  fs.AddFileAt("/data/fAB12an.dbf");
  PlanFolderRun(fs);
  EXPECT_EQ(fs.calls(),
            (Calls{"CurrentDirectory", "GetFolder /data", "Files"}));
}

// Three tables, two of them over earlier copies.
void AddThreeTables(VirtualFileSystem& fs) {
  fs.AddListedFile(kKeyed);
  fs.AddListedFile(kCas);
  fs.AddListedFile("coditopo_07ca.dbf");
  fs.AddFileAt("/data/fAB12an.dbf");
  fs.AddFileAt("/data/coditopo.dbf");
}

// The run ends at its first failing call, with what one table after another
// would have left, whether the failure comes while listing, while copies
// are made ahead or while they are placed.
TEST(FolderRunTest, AFailureAtAnyCallEndsTheRunThere) {
  ExpectEachFailureEndsAsOneByOne(
      {"three tables", AddThreeTables, PlanFolderRun, RunFolder, {}});
}

TEST(FolderRunTest, ANameThatCannotBeFlushedFailsTheRun) {
  VirtualFileSystem fs;
  AddThreeTables(fs);
  fs.FailOn("FlushNames");
  const RunOutcome outcome = OutcomeOf(fs, RunFolder);
  EXPECT_NE(outcome.error, "");
  EXPECT_EQ(outcome.existing.size(), 3u);
}

TEST(WalkOrderTest, FoldsLettersThenBreaksTiesByRawBytes) {
  const struct {
    std::string before;
    std::string after;
  } cases[] = {
      {"a", "B"},         // folded: A < B
      {"B", "c"},         // folded: B < C
      {"A", "a"},         // equal when folded: raw 'A' < 'a'
      {"Z", "_"},         // '_' (0x5F) after Z (0x5A) ...
      {"a", "_"},         // ... and after a, which folds to A (0x41)
      {"ab", "abc"},      // a prefix first
      {"z", "\xC3\xA9"},  // non-ASCII bytes after ASCII
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(WalksBefore(c.before, c.after)) << c.before << " " << c.after;
    EXPECT_FALSE(WalksBefore(c.after, c.before)) << c.before << " " << c.after;
  }
  EXPECT_FALSE(WalksBefore("a", "a"));
}

}  // namespace
}  // namespace dbfshort
