#include "placement/replace_and_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/one_by_one_oracle.h"
#include "tests/support/virtual_file_system.h"

namespace dbfshort {
namespace {

using Calls = std::vector<std::string>;

// One table after another, each in /data entered for it.
void ReplaceInData(VirtualFileSystem& fs, const std::string& source,
                   const std::string& target_path) {
  ReplaceAndCopy(fs, *fs.EnterFolder("/data"), source, target_path);
}

// The copies of the folder /data.
FolderCopies InData(std::vector<PlannedCopy> copies) {
  return {"/data", std::move(copies)};
}

TEST(ReplaceAndCopyTest, CopiesDirectlyWhenNothingStandsAtTheTarget) {
  VirtualFileSystem fs;
  ReplaceInData(fs, "long.dbf", "/data/short.dbf");
  EXPECT_EQ(fs.CallsOf({"deletefile", "copyfile"}),
            Calls{"copyfile long.dbf /data/short.dbf overwrite"});
  EXPECT_EQ(fs.CopiedFrom("/data/short.dbf"), "long.dbf");
}

TEST(ReplaceAndCopyTest, OpensTheTableThenDeletesWithForceBeforeCopying) {
  VirtualFileSystem fs;
  fs.AddFileAt("/data/short.dbf");
  ReplaceInData(fs, "long.dbf", "/data/short.dbf");
  EXPECT_EQ(fs.CallsOf({"OpenTable", "deletefile", "copyfile"}),
            (Calls{"OpenTable long.dbf /data/short.dbf",
                   "deletefile /data/short.dbf force",
                   "copyfile long.dbf /data/short.dbf overwrite"}));
  EXPECT_EQ(fs.CopiedFrom("/data/short.dbf"), "long.dbf");
}

TEST(ReplaceAndCopyTest, TheSecondOfTwoSourcesStays) {
  VirtualFileSystem fs;
  ReplaceInData(fs, "first.dbf", "/data/short.dbf");
  ReplaceInData(fs, "second.dbf", "/data/short.dbf");
  EXPECT_EQ(fs.CopiedFrom("/data/short.dbf"), "second.dbf");
}

// The failing call is the last one made, and what it leaves at the target
// is what the steps before it did.
TEST(ReplaceAndCopyTest, AFailureStopsAtTheFailingCall) {
  const struct {
    std::string failing;
    Calls changes;
    bool target_stands;
  } cases[] = {
      // A table that cannot be opened leaves its short name as it was.
      {"OpenTable long.dbf /data/short.dbf", {}, true},
      {"fileexists /data/short.dbf", {}, true},
      {"deletefile /data/short.dbf force",
       {"deletefile /data/short.dbf force"},
       true},
      // Deleted, then not copied: nothing stands at the target.
      {"copyfile long.dbf /data/short.dbf overwrite",
       {"deletefile /data/short.dbf force",
        "copyfile long.dbf /data/short.dbf overwrite"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    VirtualFileSystem fs;
    fs.AddFileAt("/data/short.dbf");
    fs.FailOn(c.failing);
    EXPECT_THROW(ReplaceInData(fs, "long.dbf", "/data/short.dbf"),
                 FileSystemError);
    EXPECT_EQ(fs.calls().back(), c.failing);
    EXPECT_EQ(fs.CallsOf({"deletefile", "copyfile"}), c.changes);
    EXPECT_EQ(fs.existing().count("/data/short.dbf") == 1, c.target_stands);
  }
}

// `count` tables t0.dbf, t1.dbf, ... each copied to /data/<name>.short.
std::vector<PlannedCopy> Copies(std::size_t count) {
  std::vector<PlannedCopy> copies;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = "t" + std::to_string(i) + ".dbf";
    copies.push_back({name, "/data/" + name + ".short"});
  }
  return copies;
}

// Copies(count), every other one over an earlier copy in `fs`.
std::vector<PlannedCopy> Plan(VirtualFileSystem& fs, std::size_t count) {
  const std::vector<PlannedCopy> copies = Copies(count);
  for (std::size_t i = 0; i < count; i += 2) {
    fs.AddFileAt(copies[i].target_path);
  }
  return copies;
}

TEST(PlaceCopiesTest, MakesABatchAheadFlushesItOnceThenPlacesItInOrder) {
  VirtualFileSystem fs;
  const std::vector<PlannedCopy> copies = Plan(fs, 2);
  std::vector<std::string> placed;
  PlaceCopies(fs, InData(copies), [&](const PlannedCopy& copy) {
    placed.push_back(copy.source);
    fs.Record("placed " + copy.source);
  });
  // The order is the promise here; only the looks at the targets are left
  // out.
  EXPECT_EQ(
      fs.CallsOf({"OpenTable", "PrepareCopy", "FlushCopies", "deletefile",
                  "copyfile", "placed", "FlushNames"}),
      (Calls{"OpenTable t0.dbf /data/t0.dbf.short", "PrepareCopy t0.dbf",
             "OpenTable t1.dbf /data/t1.dbf.short", "PrepareCopy t1.dbf",
             "FlushCopies", "deletefile /data/t0.dbf.short force",
             "copyfile t0.dbf /data/t0.dbf.short overwrite", "placed t0.dbf",
             "copyfile t1.dbf /data/t1.dbf.short overwrite", "placed t1.dbf",
             "FlushNames"}));
  EXPECT_EQ(placed, (std::vector<std::string>{"t0.dbf", "t1.dbf"}));
}

TEST(PlaceCopiesTest, BatchesAreBoundedAndNothingIsCalledForNoCopies) {
  VirtualFileSystem empty;
  PlaceCopies(empty, InData({}));
  EXPECT_EQ(empty.calls(), Calls{});

  // The placement's own bound, and a platform's smaller one.
  const struct {
    std::size_t most_of_platform;
    std::size_t per_batch;
  } cases[] = {
      {0, kCopiesPerBatch}, {3, 3}, {kCopiesPerBatch * 2, kCopiesPerBatch}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "the platform's bound " << c.most_of_platform);
    VirtualFileSystem fs;
    fs.SetMostCopiesPerBatch(c.most_of_platform);
    const std::vector<PlannedCopy> copies = Plan(fs, 2 * c.per_batch + 1);
    PlaceCopies(fs, InData(copies));
    const Calls& calls = fs.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "FlushCopies"), 3);
    // The second batch is made only once the first is in place.
    const auto second_batch =
        std::find(calls.begin(), calls.end(),
                  "OpenTable " + copies[c.per_batch].source + " " +
                      copies[c.per_batch].target_path);
    const auto last_of_first =
        std::find(calls.begin(), calls.end(),
                  "copyfile " + copies[c.per_batch - 1].source + " " +
                      copies[c.per_batch - 1].target_path + " overwrite");
    EXPECT_LT(last_of_first, second_batch);
    EXPECT_EQ(calls.back(), "FlushNames");
    for (const PlannedCopy& copy : copies) {
      EXPECT_EQ(fs.CopiedFrom(copy.target_path), copy.source);
    }
  }
}

// Each folder is entered once, at its first copy, even where its copies
// take more than one batch; where batches do not span folders, the file
// system (which checks it) holds one at a time.
TEST(PlaceCopiesTest, EntersEachFolderOnceAtItsFirstCopy) {
  // /data/a with a batch's worth and one more, then /data/b with one.
  std::vector<FolderCopies> folders(2);
  folders[0].folder = "/data/a";
  for (std::size_t i = 0; i <= kCopiesPerBatch; ++i) {
    const std::string source = "/data/a/t" + std::to_string(i) + ".dbf";
    folders[0].copies.push_back({source, source + ".s"});
  }
  folders[1] = {"/data/b", {{"/data/b/t.dbf", "/data/b/t.dbf.s"}}};
  for (const bool span : {true, false}) {
    SCOPED_TRACE(span ? "spanning folders" : "a folder at a time");
    VirtualFileSystem fs;
    fs.SetBatchesSpanFolders(span);
    std::size_t next = 0;
    PlaceCopies(fs, [&](FolderCopies& folder) {
      if (next == folders.size()) return false;
      folder = folders[next++];
      return true;
    });
    const Calls entered = fs.CallsOf({"EnterFolder"});
    EXPECT_EQ(entered, (Calls{"EnterFolder /data/a", "EnterFolder /data/b"}));
    // Entered just before its first table is opened.
    for (const FolderCopies& folder : folders) {
      const auto enter = std::find(fs.calls().begin(), fs.calls().end(),
                                   "EnterFolder " + folder.folder);
      ASSERT_NE(enter, fs.calls().end());
      EXPECT_EQ(*(enter + 1), "OpenTable " + folder.copies[0].source + " " +
                                  folder.copies[0].target_path);
    }
    for (const FolderCopies& folder : folders) {
      for (const PlannedCopy& copy : folder.copies) {
        EXPECT_EQ(fs.CopiedFrom(copy.target_path), copy.source);
      }
    }
  }
}

// Copies(5) of 100, 100, 100, 300 MiB and 1 KiB, every other one over an
// earlier copy.
void PlanLargeTables(VirtualFileSystem& fs) {
  const std::uint64_t mib = 1 << 20;
  const std::uint64_t sizes[] = {100 * mib, 100 * mib, 100 * mib, 300 * mib,
                                 1024};
  for (std::size_t i = 0; i < 5; ++i) {
    fs.SetTableSize(Copies(5)[i].source, sizes[i]);
  }
  Plan(fs, 5);
}

// A batch makes no more than kBytesPerBatch ahead, or one table: a table
// past it begins the next batch, opened once all the same.
TEST(PlaceCopiesTest, ABatchHoldsABoundedNumberOfBytes) {
  static_assert(kBytesPerBatch == std::uint64_t{256} << 20);
  VirtualFileSystem fs;
  PlanLargeTables(fs);
  PlaceCopies(fs, InData(Copies(5)));
  EXPECT_EQ(fs.CallsOf({"OpenTable", "FlushCopies"}),
            (Calls{"OpenTable t0.dbf /data/t0.dbf.short",
                   "OpenTable t1.dbf /data/t1.dbf.short",
                   "OpenTable t2.dbf /data/t2.dbf.short", "FlushCopies",
                   "OpenTable t3.dbf /data/t3.dbf.short", "FlushCopies",
                   "OpenTable t4.dbf /data/t4.dbf.short", "FlushCopies",
                   "FlushCopies"}));
  for (const PlannedCopy& copy : Copies(5)) {
    EXPECT_EQ(fs.CopiedFrom(copy.target_path), copy.source);
  }
  ExpectEachFailureEndsAsOneByOne({"large tables",
                                   PlanLargeTables,
                                   [](FileSystem&) { return Copies(5); },
                                   [](FileSystem& file_system) {
                                     PlaceCopies(file_system,
                                                 InData(Copies(5)));
                                   },
                                   {}});
}

// Where the platform opens the next table ahead of its copy, each table is
// opened once, after the copy before it is placed in the batch's order and
// before that copy is made; a table past the batch's bytes is still opened
// once; and whatever fails, an open ahead too, ends as one table after
// another would.
TEST(PlaceCopiesTest, TablesOpenedAheadAreOpenedOnceAndFailInTheirTurn) {
  const auto plan = [](VirtualFileSystem& fs) {
    fs.SetOpensAhead(true);
    PlanLargeTables(fs);
  };
  VirtualFileSystem fs;
  plan(fs);
  PlaceCopies(fs, InData(Copies(5)));
  EXPECT_EQ(fs.CallsOf({"OpenTable", "PrepareCopy", "FlushCopies"}),
            (Calls{"OpenTable t0.dbf /data/t0.dbf.short",
                   "OpenTable t1.dbf /data/t1.dbf.short", "PrepareCopy t0.dbf",
                   "OpenTable t2.dbf /data/t2.dbf.short", "PrepareCopy t1.dbf",
                   "FlushCopies", "OpenTable t3.dbf /data/t3.dbf.short",
                   "PrepareCopy t2.dbf", "FlushCopies",
                   "OpenTable t4.dbf /data/t4.dbf.short", "PrepareCopy t3.dbf",
                   "FlushCopies", "PrepareCopy t4.dbf", "FlushCopies"}));
  for (const PlannedCopy& copy : Copies(5)) {
    EXPECT_EQ(fs.CopiedFrom(copy.target_path), copy.source);
  }
  ExpectEachFailureEndsAsOneByOne({"tables opened ahead",
                                   plan,
                                   [](FileSystem&) { return Copies(5); },
                                   [](FileSystem& file_system) {
                                     PlaceCopies(file_system,
                                                 InData(Copies(5)));
                                   },
                                   {}});
}

// Whatever fails, once or for good, at whichever table of the first or a
// later batch, the batched run ends as one table after another would.
TEST(PlaceCopiesTest, EveryFailureEndsAsPlacingOneTableAfterAnotherWould) {
  const std::size_t count = kCopiesPerBatch + 3;
  const std::vector<PlannedCopy> copies = Copies(count);
  std::vector<std::string> failing_calls;
  for (const std::size_t table :
       {std::size_t{0}, std::size_t{1}, kCopiesPerBatch - 1, kCopiesPerBatch,
        count - 1}) {
    const std::string& name = copies[table].source;
    const std::string& target = copies[table].target_path;
    for (const std::string& failing :
         {"OpenTable " + name + " " + target, "PrepareCopy " + name,
          "fileexists " + target, "deletefile " + target + " force",
          "copyfile " + name + " " + target + " overwrite"}) {
      failing_calls.push_back(failing);
    }
  }
  const FailureFixture fixture = {
      "PlaceCopies", [count](VirtualFileSystem& fs) { Plan(fs, count); },
      [&copies](FileSystem&) { return copies; },
      [&copies](FileSystem& fs) { PlaceCopies(fs, InData(copies)); },
      failing_calls};
  ExpectEachFailureEndsAsOneByOne(fixture);
}

// The same where the platform holds at most two copies a batch: batches of
// two, each failure in the first, a middle or the last one.
TEST(PlaceCopiesTest, EveryFailureEndsAsOneByOneInAPlatformsSmallerBatches) {
  const std::vector<PlannedCopy> copies = Copies(5);
  const FailureFixture fixture = {
      "batches of two",
      [](VirtualFileSystem& fs) {
        Plan(fs, 5);
        fs.SetMostCopiesPerBatch(2);
      },
      [&copies](FileSystem&) { return copies; },
      [&copies](FileSystem& fs) { PlaceCopies(fs, InData(copies)); },
      {}};
  ExpectEachFailureEndsAsOneByOne(fixture);
}

// Where a short name may not go before its copy exists, a copy that cannot
// be made ahead is tried again as the first of the next batch, once those
// before it are placed; failing there it ends the run, and nothing is
// deleted for it.
TEST(PlaceCopiesTest, NoShortNameGoesBeforeItsCopyWhereTheFileSystemSaysSo) {
  const struct {
    const char* failing;
    bool lasting;
    const char* error;
    Calls changes;
  } cases[] = {
      {"PrepareCopy t1.dbf",
       false,
       "",
       {"deletefile /data/t0.dbf.short force",
        "copyfile t0.dbf /data/t0.dbf.short overwrite",
        "copyfile t1.dbf /data/t1.dbf.short overwrite",
        "deletefile /data/t2.dbf.short force",
        "copyfile t2.dbf /data/t2.dbf.short overwrite"}},
      {"PrepareCopy t2.dbf",
       true,
       "cannot fail 'PrepareCopy t2.dbf': injected lasting failure",
       {"deletefile /data/t0.dbf.short force",
        "copyfile t0.dbf /data/t0.dbf.short overwrite",
        "copyfile t1.dbf /data/t1.dbf.short overwrite"}},
      {"PrepareCopy t0.dbf",
       true,
       "cannot fail 'PrepareCopy t0.dbf': injected lasting failure",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + (c.lasting ? ", lasting" : ""));
    VirtualFileSystem fs;
    fs.SetMayDeleteBeforeCopy(false);
    const std::vector<PlannedCopy> copies = Plan(fs, 3);
    if (c.lasting) {
      fs.FailEvery(c.failing);
    } else {
      fs.FailOn(c.failing);
    }
    const RunOutcome outcome = OutcomeOf(fs, [&](FileSystem& file_system) {
      PlaceCopies(file_system, InData(copies));
    });
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.changes, c.changes);
    EXPECT_EQ(fs.calls().back(), "FlushNames");
  }
}

TEST(PlaceCopiesTest, TheNamesMadeBeforeAFailureAreFlushedToo) {
  VirtualFileSystem fs;
  const std::vector<PlannedCopy> copies = Plan(fs, 3);
  fs.FailOn("deletefile /data/t2.dbf.short force");
  EXPECT_THROW(PlaceCopies(fs, InData(copies)), FileSystemError);
  EXPECT_EQ(fs.calls().back(), "FlushNames");
}

}  // namespace
}  // namespace dbfshort
