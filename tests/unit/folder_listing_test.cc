#include "app/folder_listing.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/one_by_one_oracle.h"
#include "tests/support/plain_run.h"
#include "tests/support/tables.h"
#include "tests/support/virtual_file_system.h"

namespace dbfshort {
namespace {

using Calls = std::vector<std::string>;

using testing_support::kCasTable;
using testing_support::kCoditopoTable;
using testing_support::kKeyedTable;

TEST(FolderRunTest, MakesTheCallsInWalkOrder) {
  VirtualFileSystem fs("/data");
  fs.AddListedFile(kKeyedTable);
  fs.AddListedFile("notes.txt");
  fs.AddListedFile(kCasTable);
  fs.AddFileAt("/data/cas.dbf");
  RunFolder(fs);
  // The tables in walk order, each from its bare name, the earlier copy
  // deleted before its place is taken; the other file is never used.
  EXPECT_EQ(fs.CallsOf({"deletefile", "copyfile"}),
            (Calls{"deletefile /data/cas.dbf force",
                   "copyfile vornex42cas_01ca.dbf /data/cas.dbf overwrite",
                   "copyfile vornex42dg1fAB12an00001.dbf /data/fAB12an.dbf "
                   "overwrite"}));
  EXPECT_EQ(fs.CallsNaming("notes.txt"), Calls{});
  EXPECT_EQ(fs.existing(),
            (std::set<std::string>{"/data/cas.dbf", "/data/fAB12an.dbf"}));
}

TEST(FolderRunTest, NamesThatAreNotTablesNeverReachTheRules) {
  // Each would match a rule if its extension were not checked first.
  const char* const names[] = {"vornex42dg1fAB12an00001.txt",
                               "vornex42cas_01ca.dbx", "coditopo_07ca.DBF~",
                               "vornex42dg1fAB12an0.dbf.bak"};
  VirtualFileSystem fs;
  for (const char* name : names) fs.AddListedFile(name);
  RunFolder(fs);
  for (const char* name : names) {
    EXPECT_EQ(fs.CallsNaming(name), Calls{});
  }
  EXPECT_EQ(fs.Touches(), Calls{});
}

TEST(FolderRunTest, JoinsTheFolderAsPlainTextEvenAtADriveRoot) {
  VirtualFileSystem fs("C:\\", PathStyle::kWindows);
  fs.AddListedFile(kCoditopoTable);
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
  EXPECT_EQ(plan[0].source, "vornex42dg1fAB12an00001.dbf");
  EXPECT_EQ(plan[1].source, "VORNEX42DG1FAB12AN0000A.DBF");
  EXPECT_EQ(plan[2].source, "vornex42dg1fAB12anzzzzz.dbf");
  RunFolder(fs);
  EXPECT_EQ(fs.CopiedFrom("/data/fAB12an.dbf"), "vornex42dg1fAB12anzzzzz.dbf");
}

TEST(FolderRunTest, PlanningTouchesNothing) {
  VirtualFileSystem fs;
  fs.AddListedFile(kKeyedTable);
  fs.AddFileAt("/data/fAB12an.dbf");
  PlanFolderRun(fs);
  EXPECT_EQ(fs.Touches(), Calls{});
  EXPECT_EQ(fs.existing(), std::set<std::string>{"/data/fAB12an.dbf"});
}

// Three tables, two of them over earlier copies.
void AddThreeTables(VirtualFileSystem& fs) {
  fs.AddListedFile(kKeyedTable);
  fs.AddListedFile(kCasTable);
  fs.AddListedFile(kCoditopoTable);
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

// Entries whose type the listing does not give cost a look only when their
// name makes them a table: one with a short name, not an old copy's name nor
// a .dbf of no known form. The look is where a file system learns which
// entries are the run's tables.
TEST(UntypedEntriesTest, OnlyTableNamesAreLookedAtAndNonFilesAreLeftAlone) {
  VirtualFileSystem fs("/data");
  fs.AddListedUntypedEntry("notes.txt", /*is_file=*/true);
  fs.AddListedUntypedEntry("cas.dbf", /*is_file=*/true);
  fs.AddListedUntypedEntry("odd.dbf", /*is_file=*/true);
  fs.AddListedUntypedEntry(kKeyedTable, /*is_file=*/false);
  fs.AddListedUntypedEntry(kCasTable, /*is_file=*/true);
  fs.AddListedFile(kCoditopoTable);
  RunFolder(fs);
  EXPECT_EQ(fs.CallsOf({"IsFile"}), (Calls{"IsFile vornex42dg1fAB12an00001.dbf",
                                           "IsFile vornex42cas_01ca.dbf"}));
  EXPECT_EQ(fs.CallsNaming("notes.txt"), Calls{});
  // What is not a file is looked at and nothing more.
  EXPECT_EQ(fs.CallsNaming(kKeyedTable),
            Calls{"IsFile vornex42dg1fAB12an00001.dbf"});
  EXPECT_EQ(fs.existing(),
            (std::set<std::string>{"/data/cas.dbf", "/data/coditopo.dbf"}));
  EXPECT_EQ(fs.CopiedFrom("/data/cas.dbf"), kCasTable);
  EXPECT_EQ(fs.CopiedFrom("/data/coditopo.dbf"), kCoditopoTable);
}

TEST(UntypedEntriesTest, AFailedLookEndsTheRunBeforeAnyCopy) {
  VirtualFileSystem fs("/data");
  fs.AddListedFile(kCoditopoTable);
  fs.AddListedUntypedEntry(kCasTable, /*is_file=*/true);
  fs.FailOn("IsFile vornex42cas_01ca.dbf");
  EXPECT_THROW(RunFolder(fs), FileSystemError);
  EXPECT_EQ(fs.calls().back(), "IsFile vornex42cas_01ca.dbf");
  EXPECT_EQ(fs.Touches(), Calls{});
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
