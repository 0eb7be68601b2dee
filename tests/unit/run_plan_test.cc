// Runs over folders and tables named on the command line, and over the
// folders below them, against the recording file system.

#include "app/run_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dry_run.h"
#include "placement/replace_and_copy.h"
#include "tests/support/one_by_one_oracle.h"
#include "tests/support/plain_run.h"
#include "tests/support/tables.h"
#include "tests/support/virtual_file_system.h"

namespace dbfshort {
namespace {

using Calls = std::vector<std::string>;
using Paths = std::vector<std::string>;

using testing_support::kCasTable;
using testing_support::kCoditopoTable;
using testing_support::kKeyedTable;

// Two named folders (one relative, one absolute with a trailing separator)
// and a table on its own, whose folder's other table is left alone; a table
// in the second folder is a link, so a look tells it is a file.
void PrepareThreePaths(VirtualFileSystem& fs) {
  fs.AddFolder("/data/a");
  fs.AddListedFileIn("/data/a", kKeyedTable);
  fs.AddListedFileIn("/data/a", "notes.txt");
  fs.AddListedFileIn("/data/a", kCasTable);
  fs.AddFolder("/b");
  fs.AddListedUntypedEntryIn("/b", kCoditopoTable, /*is_file=*/true);
  fs.AddFileAt("/b/coditopo.dbf");
  fs.AddFolder("/data/c");
  fs.AddListedFileIn("/data/c", kKeyedTable);
  fs.AddListedFileIn("/data/c", kCasTable);
}

const Paths kThreePaths = {"a", "/b/", std::string("c/") + kKeyedTable};

void PlanAndPlace(VirtualFileSystem& fs, const Paths& paths, bool recursive) {
  const RunPlan plan = PlanRun(fs, paths, recursive);
  ASSERT_EQ(plan.usage_error, "");
  PlaceRun(fs, plan, {});
}

TEST(RunPlanTest, ChecksEveryPathListsEveryFolderThenPlacesInTheOrderGiven) {
  VirtualFileSystem fs("/data");
  PrepareThreePaths(fs);
  PlanAndPlace(fs, kThreePaths, /*recursive=*/false);
  EXPECT_EQ(
      fs.CallsOf({"LookUp", "GetFolder", "IsFile", "deletefile", "copyfile"}),
      (Calls{// Every PATH checked,
             "LookUp /data/a", "LookUp /b",
             "LookUp /data/c/vornex42dg1fAB12an00001.dbf",
             // every folder listed and every table looked at,
             "GetFolder /data/a", "GetFolder /b", "IsFile coditopo_07ca.dbf",
             // and only then the copies, folder by folder, with full sources.
             "copyfile /data/a/vornex42cas_01ca.dbf /data/a/cas.dbf overwrite",
             "copyfile /data/a/vornex42dg1fAB12an00001.dbf /data/a/fAB12an.dbf "
             "overwrite",
             "deletefile /b/coditopo.dbf force",
             "copyfile /b/coditopo_07ca.dbf /b/coditopo.dbf overwrite",
             "copyfile /data/c/vornex42dg1fAB12an00001.dbf /data/c/fAB12an.dbf "
             "overwrite"}));
}

TEST(RunPlanTest, APathThatCannotBeRunIsAUsageErrorBeforeAnyListing) {
  const std::string hint = " (see 'dbfshort --help')";
  const struct {
    Paths paths;
    std::string error;
  } cases[] = {
      {{"a", "nowhere"}, "no such file or folder 'nowhere'" + hint},
      {{"a", ""}, "no such file or folder ''" + hint},
      {{"a\nb"}, "no such file or folder 'a\\x0Ab'" + hint},
      {{"a/notes.txt"},
       "'a/notes.txt' is not a table that has a short name" + hint},
      {{"a/vornex42dg1fAB12xx00001.dbf"},
       "'a/vornex42dg1fAB12xx00001.dbf' is not a table that has a short name" +
           hint},
      // A short name offered back is no table of a known form either.
      {{"a/cas.dbf"},
       "'a/cas.dbf' is not a table that has a short name" + hint},
      {{std::string("a/") + kCasTable + "/"},
       "'a/vornex42cas_01ca.dbf/' is not a folder" + hint},
      // A last "." piece, which a path tidied as text drops, names a folder.
      {{std::string("a/") + kCasTable + "/."},
       "'a/vornex42cas_01ca.dbf/.' is not a folder" + hint},
      {{"a", "fifo"}, "'fifo' is neither a file nor a folder" + hint},
  };
  for (const auto& c : cases) {
    VirtualFileSystem fs("/data");
    fs.AddFolder("/data/a");
    fs.AddListedFileIn("/data/a", kCasTable);
    fs.AddListedFileIn("/data/a", "notes.txt");
    fs.AddListedFileIn("/data/a", "vornex42dg1fAB12xx00001.dbf");
    fs.AddFileAt("/data/a/cas.dbf");
    fs.AddOtherAt("/data/fifo");
    const RunPlan plan = PlanRun(fs, c.paths, /*recursive=*/true);
    EXPECT_EQ(plan.usage_error, c.error);
    EXPECT_TRUE(plan.folders.empty());
    for (const std::string& call : fs.calls()) {
      EXPECT_TRUE(call.starts_with("GetAbsolutePathName ") ||
                  call.starts_with("LookUp "))
          << call;
    }
  }
}

// /data/t holds a table and the subfolders b and A; A holds x.
void PrepareTree(VirtualFileSystem& fs, const std::string& top) {
  fs.AddFolder(top);
  fs.AddListedFileIn(top, kCasTable);
  fs.AddSubfolder(top, "b");
  fs.AddSubfolder(top, "A");
  fs.AddSubfolder(top + "/A", "x");
  fs.AddListedFileIn(top + "/A/x", kKeyedTable);
  fs.AddListedFileIn(top + "/b", kCoditopoTable);
}

TEST(RunPlanTest, RecursiveRunsTakeAFoldersTablesThenItsSubfoldersDepthFirst) {
  VirtualFileSystem fs("/data");
  PrepareTree(fs, "/data/t");
  const RunPlan plan = PlanRun(fs, {"t"}, /*recursive=*/true);
  EXPECT_EQ(fs.CallsOf({"GetFolder"}),
            (Calls{"GetFolder /data/t", "GetFolder /data/t/A",
                   "GetFolder /data/t/A/x", "GetFolder /data/t/b"}));
  EXPECT_EQ(ListingText(plan, PathStyle::kPosix),
            "t/vornex42cas_01ca.dbf -> t/cas.dbf\n"
            "t/A/x/vornex42dg1fAB12an00001.dbf -> t/A/x/fAB12an.dbf\n"
            "t/b/coditopo_07ca.dbf -> t/b/coditopo.dbf\n");
  ASSERT_EQ(plan.folders.size(), 4u);
  EXPECT_EQ(
      CopiesOf(plan, 2, PathStyle::kPosix),
      (std::vector<PlannedCopy>{{"/data/t/A/x/vornex42dg1fAB12an00001.dbf",
                                 "/data/t/A/x/fAB12an.dbf"}}));
}

TEST(RunPlanTest, ARecursiveRunWithoutPathsStartsWithThePlainRun) {
  VirtualFileSystem fs("/data/t");
  PrepareTree(fs, "/data/t");
  const RunPlan plan = PlanRun(fs, {}, /*recursive=*/true);
  // No PATH is checked: the walk starts from the current directory.
  EXPECT_EQ(
      fs.CallsOf(
          {"CurrentDirectory", "GetAbsolutePathName", "LookUp", "GetFolder"}),
      (Calls{"CurrentDirectory", "GetFolder /data/t", "GetFolder /data/t/A",
             "GetFolder /data/t/A/x", "GetFolder /data/t/b"}));
  ASSERT_EQ(plan.folders.size(), 4u);
  // The current folder's own tables keep their bare names, as in a plain
  // run; the lines name every side by its path.
  EXPECT_EQ(CopiesOf(plan, 0, PathStyle::kPosix),
            (std::vector<PlannedCopy>{{kCasTable, "/data/t/cas.dbf"}}));
  EXPECT_EQ(ListingText(plan, PathStyle::kPosix),
            "./vornex42cas_01ca.dbf -> ./cas.dbf\n"
            "./A/x/vornex42dg1fAB12an00001.dbf -> ./A/x/fAB12an.dbf\n"
            "./b/coditopo_07ca.dbf -> ./b/coditopo.dbf\n");
}

// A run of `paths` on a file system that `prepare` fills, to fail call by
// call.
FailureFixture RunOf(std::string what, void (*prepare)(VirtualFileSystem&),
                     const Paths& paths, bool recursive) {
  return {std::move(what),
          prepare,
          [paths, recursive](FileSystem& fs) {
            std::vector<PlannedCopy> copies;
            const RunPlan plan = PlanRun(fs, paths, recursive);
            for (std::size_t folder = 0; folder < plan.folders.size();
                 ++folder) {
              for (PlannedCopy& copy : CopiesOf(plan, folder, fs.Style())) {
                copies.push_back(std::move(copy));
              }
            }
            return copies;
          },
          [paths, recursive](FileSystem& fs) {
            PlaceRun(fs, PlanRun(fs, paths, recursive), {});
          },
          {}};
}

// PrepareTree with an old file at every short name but the top's.
void PrepareTreeWithOldCopies(VirtualFileSystem& fs) {
  PrepareTree(fs, "/data/t");
  fs.AddFileAt("/data/t/A/x/fAB12an.dbf");
  fs.AddFileAt("/data/t/b/coditopo.dbf");
}

TEST(RunPlanTest, OneBatchSpansFoldersWhereTheFileSystemLetsIt) {
  const Calls spanning = {
      "OpenTable /data/t/vornex42cas_01ca.dbf /data/t/cas.dbf",
      "OpenTable /data/t/A/x/vornex42dg1fAB12an00001.dbf "
      "/data/t/A/x/fAB12an.dbf",
      "OpenTable /data/t/b/coditopo_07ca.dbf /data/t/b/coditopo.dbf",
      "FlushCopies",
      "copyfile /data/t/vornex42cas_01ca.dbf /data/t/cas.dbf overwrite",
      "deletefile /data/t/A/x/fAB12an.dbf force",
      "copyfile /data/t/A/x/vornex42dg1fAB12an00001.dbf "
      "/data/t/A/x/fAB12an.dbf overwrite",
      "deletefile /data/t/b/coditopo.dbf force",
      "copyfile /data/t/b/coditopo_07ca.dbf /data/t/b/coditopo.dbf overwrite",
      "FlushNames"};
  const Calls folder_by_folder = {
      "OpenTable /data/t/vornex42cas_01ca.dbf /data/t/cas.dbf",
      "FlushCopies",
      "copyfile /data/t/vornex42cas_01ca.dbf /data/t/cas.dbf overwrite",
      "FlushNames",
      "OpenTable /data/t/A/x/vornex42dg1fAB12an00001.dbf "
      "/data/t/A/x/fAB12an.dbf",
      "FlushCopies",
      "deletefile /data/t/A/x/fAB12an.dbf force",
      "copyfile /data/t/A/x/vornex42dg1fAB12an00001.dbf "
      "/data/t/A/x/fAB12an.dbf overwrite",
      "FlushNames",
      "OpenTable /data/t/b/coditopo_07ca.dbf /data/t/b/coditopo.dbf",
      "FlushCopies",
      "deletefile /data/t/b/coditopo.dbf force",
      "copyfile /data/t/b/coditopo_07ca.dbf /data/t/b/coditopo.dbf overwrite",
      "FlushNames"};
  for (const bool span : {true, false}) {
    SCOPED_TRACE(span ? "spanning" : "folder by folder");
    VirtualFileSystem fs("/data");
    PrepareTreeWithOldCopies(fs);
    fs.SetBatchesSpanFolders(span);
    PlanAndPlace(fs, {"t"}, /*recursive=*/true);
    EXPECT_EQ(fs.CallsOf({"OpenTable", "FlushCopies", "deletefile", "copyfile",
                          "FlushNames"}),
              span ? spanning : folder_by_folder);
  }
}

TEST(RunPlanTest, AFailureAtAnyCallEndsTheRunThere) {
  const FailureFixture fixtures[] = {
      RunOf("three paths", PrepareThreePaths, kThreePaths,
            /*recursive=*/false),
      // One batch over every folder of a tree, each holding an old copy.
      RunOf("a tree in one batch", PrepareTreeWithOldCopies, {"t"},
            /*recursive=*/true),
      RunOf(
          "a tree folder by folder",
          [](VirtualFileSystem& fs) {
            PrepareTreeWithOldCopies(fs);
            fs.SetBatchesSpanFolders(false);
          },
          {"t"}, /*recursive=*/true),
      // Folders and tables named, one batch over all of them.
      RunOf(
          "named folders and a table",
          [](VirtualFileSystem& fs) {
            PrepareThreePaths(fs);
            PrepareTreeWithOldCopies(fs);
            fs.AddFileAt("/data/a/cas.dbf");
          },
          {"a", "t", "/b/", std::string("c/") + kKeyedTable},
          /*recursive=*/true),
      // Below a named folder too: a subfolder that cannot be opened or
      // listed ends the run before the first copy.
      RunOf(
          "a tree",
          [](VirtualFileSystem& fs) {
            PrepareTree(fs, "/data/t");
            fs.AddFileAt("/data/t/b/coditopo.dbf");
          },
          {"t"}, /*recursive=*/true),
  };
  for (const FailureFixture& fixture : fixtures) {
    ExpectEachFailureEndsAsOneByOne(fixture);
  }
}

// `text` with the cas table's name for each "cas-table".
std::string WithTheTable(std::string text) {
  for (std::size_t at = text.find("cas-table"); at != std::string::npos;
       at = text.find("cas-table", at)) {
    text.replace(at, 9, kCasTable);
  }
  return text;
}

TEST(RunPlanTest, LinesNameEachSideAsTheFolderWasNamed) {
  using enum PathStyle;
  const struct {
    PathStyle style;
    std::string working_folder;
    std::string folder;  // where the table stands
    Paths paths;
    std::string listing;
  } cases[] = {
      {kPosix, "/data", "/data/a", {"a"}, "a/cas-table -> a/cas.dbf\n"},
      {kPosix, "/data", "/data/a", {"a/"}, "a/cas-table -> a/cas.dbf\n"},
      {kPosix,
       "/data",
       "/data/a",
       {"/data/a"},
       "/data/a/cas-table -> /data/a/cas.dbf\n"},
      {kPosix, "/data", "/data", {"."}, "./cas-table -> ./cas.dbf\n"},
      {kPosix, "/data", "/data", {"cas-table"}, "cas-table -> cas.dbf\n"},
      {kPosix,
       "/data",
       "/data/a",
       {"a/cas-table"},
       "a/cas-table -> a/cas.dbf\n"},
      {kPosix,
       "/data",
       "/data/a",
       {"a", "a"},
       "a/cas-table -> a/cas.dbf\na/cas-table -> a/cas.dbf\n"},
      {kWindows,
       "C:\\work",
       "\\\\server\\share",
       {"\\\\server\\share\\"},
       "\\\\server\\share\\cas-table -> \\\\server\\share\\cas.dbf\n"},
      {kWindows,
       "C:\\work",
       "C:\\work\\a b",
       {"a b"},
       "a b\\cas-table -> a b\\cas.dbf\n"},
      {kWindows,
       "C:\\work",
       "C:\\work\\a",
       {"a/"},
       "a/cas-table -> a/cas.dbf\n"},
  };
  for (const auto& c : cases) {
    VirtualFileSystem fs(c.working_folder, c.style);
    fs.AddFolder(c.folder);
    fs.AddListedFileIn(c.folder, kCasTable);
    Paths paths = c.paths;
    for (std::string& path : paths) path = WithTheTable(path);
    const std::string expected = WithTheTable(c.listing);
    const RunPlan plan = PlanRun(fs, paths, /*recursive=*/false);
    EXPECT_EQ(plan.usage_error, "") << c.paths[0];
    EXPECT_EQ(ListingText(plan, c.style), expected) << c.paths[0];
  }
}

TEST(RunPlanTest, ATargetAtARootHoldsTwoSeparatorsAsInARunStartedThere) {
  VirtualFileSystem fs("/data");
  fs.AddFolder("/");
  fs.AddListedFileIn("/", kCasTable);
  const RunPlan named_folder = PlanRun(fs, {"/"}, /*recursive=*/false);
  const RunPlan named_table =
      PlanRun(fs, {std::string("/") + kCasTable}, /*recursive=*/false);
  const std::vector<PlannedCopy> expected = {
      {std::string("/") + kCasTable, "//cas.dbf"}};
  ASSERT_EQ(named_folder.folders.size(), 1u);
  EXPECT_EQ(CopiesOf(named_folder, 0, PathStyle::kPosix), expected);
  ASSERT_EQ(named_table.folders.size(), 1u);
  EXPECT_EQ(CopiesOf(named_table, 0, PathStyle::kPosix), expected);
}

TEST(RunPlanTest, EachCopyIsToldOfOnceItIsInPlace) {
  VirtualFileSystem fs("/data");
  PrepareThreePaths(fs);
  const RunPlan plan = PlanRun(fs, kThreePaths, /*recursive=*/false);
  PlaceRun(fs, plan, [&fs](const FolderPaths& folder, const PlannedCopy& copy) {
    fs.Record("placed " + CopyLine(folder, copy, PathStyle::kPosix));
  });
  // Each line right after its copy is in place, before the next copy.
  EXPECT_EQ(
      fs.CallsOf({"copyfile", "placed"}),
      (Calls{"copyfile /data/a/vornex42cas_01ca.dbf /data/a/cas.dbf overwrite",
             "placed a/vornex42cas_01ca.dbf -> a/cas.dbf\n",
             "copyfile /data/a/vornex42dg1fAB12an00001.dbf /data/a/fAB12an.dbf "
             "overwrite",
             "placed a/vornex42dg1fAB12an00001.dbf -> a/fAB12an.dbf\n",
             "copyfile /b/coditopo_07ca.dbf /b/coditopo.dbf overwrite",
             "placed /b/coditopo_07ca.dbf -> /b/coditopo.dbf\n",
             "copyfile /data/c/vornex42dg1fAB12an00001.dbf /data/c/fAB12an.dbf "
             "overwrite",
             "placed c/vornex42dg1fAB12an00001.dbf -> c/fAB12an.dbf\n"}));
}

}  // namespace
}  // namespace dbfshort
