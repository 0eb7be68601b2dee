// Runs dbfshort.exe -r under Wine while a folder of the tree is swapped for
// a Linux link to a folder outside it (which Wine shows as a link, or as the
// folder it leads to), or for another folder: at the instants the run shows
// through inotify, while it plans and between its planning and its copies.
// The run must end on that folder, and write nothing through it. The same
// for the folder the run works in, swapped while it places its copies there.

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/hostile_folder.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using namespace std::chrono_literals;

class SwappedFolderTest : public HostileEntriesTest {
 protected:
  void SetUp() override {
    if (SkipUnlessUnderWine()) return;
    // What the run would overwrite if it went through the link.
    WriteFile(outside_ / kKeyedTable, "table outside");
    WriteFile(outside_ / "fAB12an.dbf", "copy outside");
    outside_before_ = ReadFolderState(outside_);
  }

  // Waits, a bounded time, until `watch` sees an event while `run` goes on.
  static bool AwaitEvent(EntryWatch& watch, StartedRun& run) {
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!watch.Events().empty()) return true;
      if (!run.Running()) return false;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  void ExpectReplacedReport(const RunResult& result, const std::string& name) {
    EXPECT_FALSE(result.timed_out) << "the run hung";
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "dbfshort: cannot open folder '" +
                              ProgramPath(folder_) + "\\" + name +
                              "': it was replaced during the run\n");
  }
};

// What the table numbered `number` holds.
std::string Content(int number) {
  std::string content = "table ";
  content += std::to_string(number);
  return content;
}

// Puts a link to `target` where `folder` stood; the folder itself is kept.
void SwapForLink(const fs::path& folder, const fs::path& target) {
  fs::rename(folder, folder.string() + "-moved");
  fs::create_directory_symlink(target, folder);
}

// Many folders before "b" in walk order keep the run planning a while after
// it opened the first of them: time enough to swap "b" before its turn.
TEST_F(SwappedFolderTest, AFolderSwappedForALinkWhileTheRunPlansIsNotEntered) {
  for (int i = 0; i < 1500; ++i) {
    std::string name = "a";
    name += std::to_string(10000 + i);
    fs::create_directory(folder_ / name);
  }
  fs::create_directory(folder_ / "b");
  WriteFile(folder_ / "b" / kKeyedTable, "table inside");
  EntryWatch first({folder_ / "a10000"}, IN_OPEN);
  StartedRun run(folder_, {"-r"});
  ASSERT_TRUE(AwaitEvent(first, run)) << "the run never opened a10000";
  SwapForLink(folder_ / "b", outside_);
  ExpectReplacedReport(run.Wait(kRunLimit), "b");
  ExpectNothingWrittenOutside();
  EXPECT_EQ(ListFolder(folder_ / "b-moved"),
            (std::vector<std::string>{kKeyedTable}));
}

// The copies of "a" come first; once the first of them is begun (in a
// folder of the run's own inside "a"), "b" is swapped, before its turn.
TEST_F(SwappedFolderTest, AFolderSwappedAfterThePlanIsNeverWrittenThrough) {
  const fs::path other = sandbox_ / "other";
  const std::vector<std::string> swaps = {"a link", "another folder"};
  for (const std::string& swap : swaps) {
    SCOPED_TRACE(swap);
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "a");
    fs::create_directory(folder_ / "b");
    constexpr int kTables = 40;
    for (int i = 0; i < kTables; ++i) {
      WriteFile(folder_ / "a" / NumberedTable(i), Content(i));
    }
    WriteFile(folder_ / "b" / kKeyedTable, "table inside");
    fs::create_directory(other);
    WriteFile(other / kKeyedTable, "table elsewhere");
    const FolderState other_before = ReadFolderState(other);

    EntryWatch placing({folder_ / "a"}, IN_CREATE);
    StartedRun run(folder_, {"-r"});
    ASSERT_TRUE(AwaitEvent(placing, run)) << "the run made nothing in a";
    if (swap == "a link") {
      SwapForLink(folder_ / "b", outside_);
    } else {
      fs::rename(folder_ / "b", folder_ / "b-moved");
      fs::rename(other, folder_ / "b");
    }
    ExpectReplacedReport(run.Wait(kRunLimit), "b");
    EXPECT_EQ(ReadFolderState(outside_), outside_before_);
    EXPECT_EQ(ListFolder(folder_ / "b-moved"),
              (std::vector<std::string>{kKeyedTable}));
    if (swap == "another folder") {
      EXPECT_EQ(ReadFolderState(folder_ / "b"), other_before);
    }
    // The folder before it got every copy.
    for (int i = 0; i < kTables; ++i) {
      EXPECT_EQ(ReadFile(folder_ / "a" / NumberedCopy(i)), Content(i));
    }
  }
}

// The folder being placed into, named or found by -r, is swapped at two
// instants: when the run makes its work folder there, and when it moves the
// first old short name away (an old copy in other letters goes alone,
// moved into the work folder). The run holds that folder open and reaches
// every name in it through its handle, so nothing is written in what took
// its path: under Wine (where a Linux program can move a folder held open,
// as Windows never lets another program do) the move to a short name
// through the moved folder's handle is refused, and the run ends with the
// report, the copies it placed before staying in the moved folder.
TEST_F(SwappedFolderTest, TheFolderBeingPlacedIntoSwappedIsNeverWrittenIn) {
  struct Case {
    const char* where;    // "named", or "-r" for a folder below
    const char* swap;     // "a link", or "another folder"
    const char* instant;  // "work folder made", or "old name moved"
  };
  const Case cases[] = {
      {"named", "a link", "work folder made"},
      {"named", "a link", "old name moved"},
      {"named", "another folder", "work folder made"},
      {"named", "another folder", "old name moved"},
      {"-r", "a link", "work folder made"},
      {"-r", "a link", "old name moved"},
      {"-r", "another folder", "work folder made"},
      {"-r", "another folder", "old name moved"},
  };
  // Enough tables that the run has many names still to place after the
  // instant; each with an old copy in other letters, which goes alone.
  constexpr int kTables = 150;
  const auto old_copy = [](int i) {
    std::string name = NumberedCopy(i);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return name;
  };
  const auto fill = [&](const fs::path& folder, const std::string& what) {
    for (int i = 0; i < kTables; ++i) {
      WriteFile(folder / NumberedTable(i), what + " " + std::to_string(i));
      WriteFile(folder / old_copy(i), "old " + what + " " + std::to_string(i));
    }
  };
  const fs::path other = sandbox_ / "other";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.where) + ", " + c.swap + ", " + c.instant);
    const bool named = std::string(c.where) == "named";
    const std::string name = named ? "named" : "b";
    fs::remove_all(folder_);
    fs::remove_all(other);
    fs::create_directories(folder_ / name);
    const fs::path placed = folder_ / name;
    fill(placed, "table");
    // What the run would overwrite if it went by the path.
    fs::create_directory(other);
    fill(other, "elsewhere");
    if (!named) fill(outside_, "outside");
    const FolderState outside_before = ReadFolderState(outside_);
    const FolderState other_before = ReadFolderState(other);

    const bool at_work_folder = std::string(c.instant) == "work folder made";
    EntryWatch instant({placed}, at_work_folder ? IN_CREATE : IN_MOVED_FROM);
    StartedRun run(folder_, named
                                ? std::vector<std::string>{ProgramPath(placed)}
                                : std::vector<std::string>{"-r"});
    // Polled without sleeping: the swap must come while names remain.
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    bool seen = false;
    while (!seen && run.Running() &&
           std::chrono::steady_clock::now() < deadline) {
      seen = !instant.Events().empty();
    }
    ASSERT_TRUE(seen) << "the run never reached the instant";
    if (std::string(c.swap) == "a link") {
      SwapForLink(placed, named ? other : outside_);
    } else {
      fs::rename(placed, placed.string() + "-moved");
      fs::rename(other, placed);
    }
    ExpectReplacedReport(run.Wait(kRunLimit), name);
    EXPECT_EQ(ReadFolderState(outside_), outside_before);
    if (std::string(c.swap) == "a link" && named) {
      EXPECT_EQ(ReadFolderState(other), other_before);
    } else if (std::string(c.swap) == "another folder") {
      EXPECT_EQ(ReadFolderState(placed), other_before);
    }
    // No table is lost in the moved folder; each short name holds the old
    // copy or the whole new one, but for the first, whose old copy was
    // deleted at the instant (as a delete before a copy that then fails).
    const fs::path moved = placed.string() + "-moved";
    for (int i = 0; i < kTables; ++i) {
      const std::string number = std::to_string(i);
      EXPECT_EQ(ReadFile(moved / NumberedTable(i)), "table " + number);
      const bool old_stays = fs::exists(moved / old_copy(i));
      const bool copy_placed = fs::exists(moved / NumberedCopy(i));
      EXPECT_TRUE(old_stays || copy_placed || (i == 0 && !at_work_folder)) << i;
      if (copy_placed) {
        EXPECT_EQ(ReadFile(moved / NumberedCopy(i)), "table " + number);
      }
    }
  }
}

}  // namespace
}  // namespace dbfshort
