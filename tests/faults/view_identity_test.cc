// Tables whose links reach a file through a file system whose inode
// numbers are not, or not for long, the file's own: a view that shows
// other or stale times (bindfs), a FUSE file system whose numbers change
// once the kernel forgets a file, and exFAT on a stick, whose numbers are
// of the path a file was reached by. No size or time is
// taken for a file's identity: a short name that may be a table's file is
// kept with a report that says the run cannot tell them apart, and one
// that can be proven another file is replaced.
// Needs root, bindfs, libfuse3 and exfat-fuse; each case skips without.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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

// A second keyed table, after kKeyedTable in walk order.
constexpr char kLaterTable[] = "vornex42dg1fZZ99an00001.dbf";

std::string CannotTell(const fs::path& short_name, const fs::path& table) {
  return "dbfshort: cannot delete '" + short_name.string() +
         "': cannot tell it apart from the file that '" + table.string() +
         "' links to\n";
}

struct ThroughAViewCase {
  const char* title;
  const char* bindfs_options;
  std::size_t table_size;  // kKeyedTable's
  std::size_t short_name_size;
  // Looks through the view, then changes the short name in its own
  // folder, so that the view's cache shows it as it was.
  bool stale_cache;
  // Runs in the view, the table linking to the short name in the folder
  // the view shows.
  bool run_in_the_view = false;
};

const ThroughAViewCase kThroughAViewCases[] = {
    // Never the change time of the file: with these sizes the linked table
    // comes in the batch after the short name's replacement.
    {"ThatShowsTheModificationTimeAsTheChange", "--ctime-from-mtime", 200 << 20,
     100 << 20, false},
    {"ThatShowsAttributesItCachedBeforeAnAppend", "", 4096, 4096, true},
    {"FromInsideTheViewToTheFolderItShows", "--ctime-from-mtime", 200 << 20,
     100 << 20, false, true},
};

class ThroughAViewTest : public testing::TestWithParam<ThroughAViewCase> {};

// A table links through a view of its own folder to its neighbour's short
// name, or from inside the view to the folder it shows: that short name is
// kept, and the table still reads it.
TEST_P(ThroughAViewTest, TheNeighboursShortNameIsKept) {
  const ThroughAViewCase& c = GetParam();
  TemporaryFolder folder;
  FolderWithoutAnonymousFiles view(folder.path(), c.bindfs_options);
  if (view.path().empty()) GTEST_SKIP() << view.why_not();
  std::string precious = PatternContent(c.short_name_size, 3);
  WriteFile(folder / kKeyedCopy, precious);
  // As an old copy keeps its table's time: changed after it was modified.
  fs::last_write_time(
      folder / kKeyedCopy,
      fs::last_write_time(folder / kKeyedCopy) - std::chrono::hours(1));
  AddTable(folder.path(), kKeyedTable, PatternContent(c.table_size, 4));
  const fs::path run_folder = c.run_in_the_view ? view.path() : folder.path();
  const fs::path other_side = c.run_in_the_view ? folder.path() : view.path();
  fs::create_symlink(other_side / kKeyedCopy, folder / kLaterTable);
  if (c.stale_cache) {
    ASSERT_EQ(fs::file_size(view.path() / kKeyedCopy), precious.size());
    std::ofstream(folder / kKeyedCopy, std::ios::app) << "appended";
    precious += "appended";
  }

  const RunResult result = RunDbfshortWithin(run_folder, kRunLimit);

  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            CannotTell(run_folder / kKeyedCopy, run_folder / kLaterTable));
  EXPECT_TRUE(ReadFile(folder / kKeyedCopy) == precious) << "precious data";
  EXPECT_TRUE(ReadFile(folder / kLaterTable) == precious) << "table changed";
}

INSTANTIATE_TEST_SUITE_P(
    Bindfs, ThroughAViewTest, testing::ValuesIn(kThroughAViewCases),
    [](const testing::TestParamInfo<ThroughAViewCase>& info) {
      return std::string(info.param.title);
    });

// A table whose way leads through a link whose text names the view itself:
// bindfs, asked about that link's file system, follows its text back into
// its own view and waits on itself, so the run must ask about a link's
// folder instead. The table is copied, and nothing waits.
TEST(ThroughAViewTest, ALinkBackIntoTheViewIsFollowedWithoutAHang) {
  TemporaryFolder folder;
  FolderWithoutAnonymousFiles view(folder.path());
  if (view.path().empty()) GTEST_SKIP() << view.why_not();
  fs::create_directory(folder / "held");
  WriteFile(folder / "held" / "data", "the table's data");
  fs::create_directory_symlink(view.path() / "held", folder / "back");
  fs::create_symlink("back/data", folder / kCasTable);

  const RunResult result = RunDbfshortWithin(view.path(), kRunLimit);

  ASSERT_FALSE(result.timed_out) << "the run waited on the view";
  ExpectSilentSuccess(result);
  EXPECT_EQ(ReadFile(folder / kCasCopy), "the table's data");
}

// node_id_fs mounted over a folder of its own for the life of the object.
class NodeIdMount {
 public:
  NodeIdMount() {
    const std::string file_system = DBFSHORT_NODE_ID_FS;
    if (file_system.empty()) {
      why_not_ = "built without libfuse3";
    } else if (geteuid() != 0) {
      why_not_ = "mounting a FUSE file system needs root";
    } else if (std::system((file_system + " '" + backing_.path().string() +
                            "' '" + point_.path().string() + "'")
                               .c_str()) != 0) {
      why_not_ = "node_id_fs could not mount";
    }
  }
  ~NodeIdMount() {
    if (why_not_.empty()) umount2(point_.path().c_str(), MNT_DETACH);
  }
  NodeIdMount(const NodeIdMount&) = delete;
  NodeIdMount& operator=(const NodeIdMount&) = delete;

  const std::string& why_not() const { return why_not_; }
  const fs::path& point() const { return point_.path(); }

 private:
  TemporaryFolder backing_;
  TemporaryFolder point_;
  std::string why_not_;
};

// Forgets every file the kernel does not hold, as memory pressure does.
void DropCaches() {
  sync();
  std::ofstream("/proc/sys/vm/drop_caches") << "3";
}

// A table that links to its neighbour's short name inside a FUSE file
// system whose inode numbers change once the kernel forgets a file; the
// caches are dropped between the plan and the delete (when the first
// folder's table is opened). The short name is kept all the same.
TEST(NodeIdsTest, AShortNameSeenUnderAnotherNumberIsStillKept) {
  const NodeIdMount mount;
  if (!mount.why_not().empty()) GTEST_SKIP() << mount.why_not();
  TemporaryFolder sandbox;
  const fs::path first = sandbox / "first";
  fs::create_directory(first);
  AddTable(first, kCoditopoTable);
  const fs::path inside = mount.point();
  const std::string precious = PatternContent(8192, 5);
  WriteFile(inside / kKeyedCopy, precious);
  AddTable(inside, kKeyedTable);
  fs::create_symlink(kKeyedCopy, inside / kCasTable);
  OpenGate gate(first / kCoditopoTable, DropCaches);
  if (!gate.works()) GTEST_SKIP() << gate.why_not();

  const RunResult result = RunDbfshortWithin(sandbox.path(), kRunLimit,
                                             {first.string(), inside.string()});

  ASSERT_FALSE(result.timed_out);
  EXPECT_TRUE(gate.changed());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "dbfshort: cannot delete '" +
                            (inside / kKeyedCopy).string() +
                            "': a file in the folder links to it\n");
  EXPECT_TRUE(ReadFile(inside / kKeyedCopy) == precious) << "precious data";
  EXPECT_TRUE(ReadFile(inside / kCasTable) == precious) << "table changed";
}

// On an exFAT stick, which exfat-fuse numbers by path: the same file shows
// another number under each spelling of its name or of its folder's, even
// while both are held.
struct OnAStickCase {
  const char* title;
  // The text of the link of the table in A, from the stick's root.
  const char* link;
  // What a run ends with: nothing, or the reason the short name in B,
  // the only copy of A's table's data, is kept.
  enum class Ends { kWell, kLinksToIt, kCannotTell } ends;
};

const OnAStickCase kOnAStickCases[] = {
    // The stick's old copy shows its table's size and times (the change
    // time is the modification time), yet nothing links to it: a second
    // run replaces it as the first did.
    {"ALinkToATableOfTheRunRunsAgain", "B/vornex42cas_01ca.dbf",
     OnAStickCase::Ends::kWell},
    {"ALinkToTheShortName", "B/cas.dbf", OnAStickCase::Ends::kLinksToIt},
    {"ALinkToTheShortNameInCapitals", "B/CAS.DBF",
     OnAStickCase::Ends::kCannotTell},
    {"ALinkThroughTheFolderInOtherLetters", "b/cas.dbf",
     OnAStickCase::Ends::kCannotTell},
};

class OnAStickTest : public testing::TestWithParam<OnAStickCase> {};

// A table on the machine's disk links into folder B on the stick. Where
// the link reaches B's short name, under any spelling, that name is kept
// (checked on the stick mounted again), and the table reads it still.
TEST_P(OnAStickTest, ALinkedShortNameIsKeptAndATableOfTheRunIsNot) {
  const OnAStickCase& c = GetParam();
  TemporaryFolder sandbox;
  TmpfsMount disk(sandbox.path(), "size=16m,mode=0700");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  LoopImage stick(ImageKind::kExfat, 64);
  if (!stick.mounted()) GTEST_SKIP() << "exFAT: " << stick.why_not();
  const fs::path a = sandbox / "A";
  const fs::path b = stick.point() / "B";
  fs::create_directory(a);
  fs::create_directory(b);
  fs::create_symlink(stick.point() / c.link, a / kCasTable);

  if (c.ends == OnAStickCase::Ends::kWell) {
    AddTable(b, kCasTable);
    for (const int run : {1, 2}) {
      SCOPED_TRACE("run " + std::to_string(run));
      const RunResult result = RunDbfshortWithin(sandbox.path(), kRunLimit,
                                                 {a.string(), b.string()});
      ASSERT_FALSE(result.timed_out);
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_EQ(ReadFile(a / kCasCopy), TableContent(kCasTable));
      EXPECT_EQ(ReadFile(b / kCasCopy), TableContent(kCasTable));
      EXPECT_EQ(ReadFile(a / kCasTable), TableContent(kCasTable));
    }
    return;
  }
  const std::string precious = PatternContent(4000, 6);
  WriteFile(b / kCasCopy, precious);
  AddTable(b, "vornex42cas_02ca.dbf");  // B's own, with the same short name

  // B first, so that A's table is not yet copied when B's name would go.
  const RunResult result =
      RunDbfshortWithin(sandbox.path(), kRunLimit, {b.string(), a.string()});

  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, c.ends == OnAStickCase::Ends::kLinksToIt
                            ? "dbfshort: cannot delete '" +
                                  (b / kCasCopy).string() +
                                  "': a file in the folder links to it\n"
                            : CannotTell(b / kCasCopy, a / kCasTable));
  stick.Remount();
  EXPECT_TRUE(ReadFile(b / kCasCopy) == precious) << "precious data";
  EXPECT_TRUE(ReadFile(a / kCasTable) == precious) << "table changed";
}

INSTANTIATE_TEST_SUITE_P(Exfat, OnAStickTest, testing::ValuesIn(kOnAStickCases),
                         [](const testing::TestParamInfo<OnAStickCase>& info) {
                           return std::string(info.param.title);
                         });

}  // namespace
}  // namespace dbfshort
