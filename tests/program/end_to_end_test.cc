// Runs the built program in temporary folders.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/file_system_probes.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Names = std::vector<std::string>;

// The tests run the program in folder_ and then look at what stands there. What the temporary
// folder's file system can do decides which of them are skipped, so the suite can also run on file
// systems without modes, links or FIFOs.
class EndToEndTest : public ProgramTest {
 protected:
  std::string Content(const std::string& name) {
    return ReadFile(folder_ / name);
  }
  const FileSystemTraits& traits() { return TemporaryFolderTraits(); }
};

// The xx table and the .bak file come close to the naming rules but get no copy. The expected
// names are in byte order, where "." comes before "_", so coditopo.dbf precedes its table.
TEST_F(EndToEndTest, CopiesEachRecognisedTableAndNothingElse) {
  for (const char* name :
       {kKeyedTable, kCasTable, kCoditopoTable, "vornex42dg1fAB12xx00001.dbf",
        "vornex42dg1fAB12an00001.dbf.bak", "notes.txt"}) {
    AddTable(folder_, name);
  }
  ExpectSilentSuccess(Run());
  EXPECT_EQ(ListFolder(folder_),
            (Names{"cas.dbf", "coditopo.dbf", kCoditopoTable, "fAB12an.dbf",
                   "notes.txt", kCasTable, kKeyedTable,
                   "vornex42dg1fAB12an00001.dbf.bak",
                   "vornex42dg1fAB12xx00001.dbf"}));
  EXPECT_EQ(Content("fAB12an.dbf"), Content(kKeyedTable));
  EXPECT_EQ(Content("cas.dbf"), Content(kCasTable));
  EXPECT_EQ(Content("coditopo.dbf"), Content(kCoditopoTable));
}

TEST_F(EndToEndTest, AnEmptyFolderStaysEmpty) {
  ExpectSilentSuccess(Run());
  EXPECT_TRUE(ListFolder(folder_).empty());
}

TEST_F(EndToEndTest, ReplacesAReadOnlyTarget) {
  if (!traits().mode_bits) GTEST_SKIP() << LacksMessage("mode bits");
  AddTable(folder_, kKeyedTable);
  WriteFile(folder_ / "fAB12an.dbf", "old");
  // An ordinary user cannot open this file for writing, so the copy has to take its place, which
  // needs write permission on the folder alone.
  fs::permissions(folder_ / "fAB12an.dbf", fs::perms::owner_read);
  ExpectSilentSuccess(Run());
  EXPECT_EQ(Content("fAB12an.dbf"), Content(kKeyedTable));
}

// Under Wine a host symlink looks like the file it points to, which makes
// this the harder case there.
TEST_F(EndToEndTest, ReplacesLinksAtATargetWithoutWritingThroughThem) {
  if (!traits().symbolic_links) GTEST_SKIP() << LacksMessage("links");
  TemporaryFolder outside;
  WriteFile(outside / "precious", "outside");
  AddTable(folder_, kKeyedTable);
  AddTable(folder_, kCasTable);
  // The two links catch different mistakes: writing through the first would change "precious", and
  // writing through the second would create "missing".
  fs::create_symlink(outside / "precious", folder_ / "fAB12an.dbf");
  fs::create_symlink(outside / "missing", folder_ / "cas.dbf");
  ExpectSilentSuccess(Run());
  EXPECT_EQ(ReadFile(outside / "precious"), "outside");
  EXPECT_FALSE(fs::exists(outside / "missing"));
  for (const char* target : {"fAB12an.dbf", "cas.dbf"}) {
    // symlink_status looks at the entry itself; following it would let a link to a regular file
    // pass.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_ / target)))
        << target;
  }
  EXPECT_EQ(Content("fAB12an.dbf"), Content(kKeyedTable));
}

// Every entry here has a table's name but is no file. The run must pass over them silently, not
// report them, and the exact listing at the end shows that none led to a copy.
TEST_F(EndToEndTest, LeavesEntriesThatAreNotFilesAlone) {
  // A skip raised inside a helper leaves only the helper, so the test has to return by itself.
  if (SkipUnderWine("Windows has no FIFOs (Wine lists one as a file); the "
                    "Wine suite checks subfolders")) {
    return;
  }
  if (!traits().fifos || !traits().symbolic_links) {
    GTEST_SKIP() << LacksMessage("FIFOs or links");
  }
  fs::create_directory(folder_ / kKeyedTable);
  // Nobody writes to this FIFO, so a program that opened it to copy it would hang, not fail.
  ASSERT_EQ(mkfifo((folder_ / kCasTable).c_str(), 0644), 0);
  TemporaryFolder elsewhere;
  fs::create_directory(elsewhere / "dir");
  fs::create_directory_symlink(elsewhere / "dir", folder_ / kCoditopoTable);
  // Links that lead nowhere: to a missing file, and to a name too long for
  // any file system.
  constexpr char kDangling[] = "vornex42dg1fZZ99tt00001.dbf";
  constexpr char kTooLong[] = "vornex42dg1fZZ99tl00001.dbf";
  fs::create_symlink("missing.dbf", folder_ / kDangling);
  // 300 characters are more than the 255 a Linux file name may have, so following this link fails
  // with another error than the missing file does.
  fs::create_symlink(std::string(300, 'a'), folder_ / kTooLong);
  ExpectSilentSuccess(Run());
  EXPECT_EQ(ListFolder(folder_), (Names{kCoditopoTable, kCasTable, kKeyedTable,
                                        kTooLong, kDangling}));
}

// The link is followed for its content only: the copy is a file of its own, not a second link.
TEST_F(EndToEndTest, FollowsALinkToATable) {
  if (!traits().symbolic_links) GTEST_SKIP() << LacksMessage("links");
  TemporaryFolder elsewhere;
  WriteFile(elsewhere / "real.dbf", "linked table");
  fs::create_symlink(elsewhere / "real.dbf", folder_ / kKeyedTable);
  ExpectSilentSuccess(Run());
  EXPECT_EQ(Content("fAB12an.dbf"), "linked table");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_ / "fAB12an.dbf")));
}

// The winning table is added first, so neither the order of creation nor that of a raw directory
// listing can be what decides.
TEST_F(EndToEndTest, TheTableTheWalkReachesLastWinsASharedShortName) {
  AddTable(folder_, "vornex42dg1fAB12anzzzzz.dbf");
  AddTable(folder_, kKeyedTable);
  AddTable(folder_, "VORNEX42DG1FAB12AN0000Q.DBF");
  ExpectSilentSuccess(Run());
  EXPECT_EQ(Content("fAB12an.dbf"), Content("vornex42dg1fAB12anzzzzz.dbf"));
}

// The run stops at the first failure: the copy made before it stays, and the table after it is not
// reached. The exit status is 1, as the command line itself was fine.
TEST_F(EndToEndTest, ADirectoryAtATargetEndsTheRunWithAReport) {
  // Walk order: coditopo, then cas (blocked), then the keyed table.
  AddTable(folder_, kCoditopoTable);
  AddTable(folder_, kCasTable);
  AddTable(folder_, kKeyedTable);
  fs::create_directory(folder_ / "cas.dbf");
  const RunResult result = Run();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  const std::string target = ProgramPath(folder_ / "cas.dbf");
  // The report gives the table by its bare name but the target by its path, as the program itself
  // spells that path.
  EXPECT_EQ(result.err, "dbfshort: cannot copy '" + std::string(kCasTable) +
                            "' to '" + target + "': Is a directory\n");
  EXPECT_EQ(Content("coditopo.dbf"), Content(kCoditopoTable));
  // The copy must not have been put inside the folder that blocks its name.
  EXPECT_TRUE(fs::is_empty(folder_ / "cas.dbf"));
  // Nothing of the later table, and no temporary left behind.
  EXPECT_EQ(ListFolder(folder_),
            (Names{"cas.dbf", "coditopo.dbf", kCoditopoTable, kCasTable,
                   kKeyedTable}));
}

TEST_F(EndToEndTest, ASecondRunReplacesEveryCopy) {
  AddTable(folder_, kKeyedTable);
  AddTable(folder_, kCasTable);
  ExpectSilentSuccess(Run());
  WriteFile(folder_ / kKeyedTable, "changed keyed");
  WriteFile(folder_ / kCasTable, "changed cas");
  ExpectSilentSuccess(Run());
  EXPECT_EQ(Content("fAB12an.dbf"), "changed keyed");
  EXPECT_EQ(Content("cas.dbf"), "changed cas");
  // Two tables and two copies; a temporary file left by either run would make it five.
  EXPECT_EQ(ListFolder(folder_).size(), 4u);
}

TEST_F(EndToEndTest, TheCopyKeepsTheTablesModeAndTimeAndTheTableIsUnchanged) {
  AddTable(folder_, kKeyedTable);
  const fs::path table = folder_ / kKeyedTable;
  // Where the file system keeps no modes, the times are still checked.
  std::error_code no_modes;
  // Taking an error_code keeps this from throwing where modes cannot be set. The two bits are
  // 0440, the mode expected of the copy below.
  fs::permissions(table, fs::perms::owner_read | fs::perms::group_read,
                  no_modes);
  // Two days back, so a copy that merely got the time of the run cannot match.
  const auto time = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(table, time);
  struct stat before;
  // The times are read back from the disk, so the comparisons use what the file system kept after
  // any rounding and not the value that was set.
  ASSERT_EQ(stat(table.c_str(), &before), 0);

  // The second round has to replace a copy that has itself become read-only.
  for (int run = 0; run < 2; ++run) {
    ExpectSilentSuccess(Run());
    struct stat copy;
    ASSERT_EQ(stat((folder_ / "fAB12an.dbf").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mtim.tv_sec, before.st_mtim.tv_sec);
    if (RunsUnderWine()) {
      // Windows keeps a read-only bit, not modes, and times in 100 ns steps.
      EXPECT_EQ(copy.st_mode & 0222, 0u);
      // Dividing drops what a 100 ns step cannot hold: 123456789 and 123456700 both give 1234567.
      EXPECT_EQ(copy.st_mtim.tv_nsec / 100, before.st_mtim.tv_nsec / 100);
    } else {
      if (traits().mode_bits) {
        EXPECT_EQ(copy.st_mode & 07777, 0440u);
      }
      // As finely as the file system keeps times (FAT: two seconds).
      EXPECT_EQ(copy.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
  }
  struct stat after;
  ASSERT_EQ(stat(table.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // The same inode number means the table was not swapped for a new file under its old name.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(Content(kKeyedTable), TableContent(kKeyedTable));
}

// Where names are compared without case (Windows, FAT, exFAT), an old
// CAS.DBF is the short name: it gives way to the copy, named as the rules
// name it. Elsewhere it is another file and stays.
TEST_F(EndToEndTest, AShortNameInAnotherCaseIsReplacedWhereCaseIsFolded) {
  AddTable(folder_, kCasTable);
  WriteFile(folder_ / "CAS.DBF", "old");
  ExpectSilentSuccess(Run());
  EXPECT_EQ(Content("cas.dbf"), Content(kCasTable));
  // Wine finds names without case on any host file system.
  if (RunsUnderWine() || traits().folds_case) {
    // The listing must show the lower-case spelling: writing into the old file would give the
    // right bytes but leave the name CAS.DBF.
    EXPECT_EQ(ListFolder(folder_), (Names{"cas.dbf", kCasTable}));
  } else {
    EXPECT_EQ(ListFolder(folder_), (Names{"CAS.DBF", "cas.dbf", kCasTable}));
    EXPECT_EQ(Content("CAS.DBF"), "old");
  }
}

// The exit status is 2, and the listing shows that the recognised table was not copied before the
// argument was refused.
TEST_F(EndToEndTest, ArgumentsAreAUsageError) {
  AddTable(folder_, kKeyedTable);
  const RunResult result = Run({"somewhere"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_NE(result.err, "");
  EXPECT_EQ(ListFolder(folder_), (Names{kKeyedTable}));
}

TEST_F(EndToEndTest, TheSampleTablesCopyAsRealTables) {
  const std::string sample = SampleFolder();
  fs::copy(sample, folder_);
  ExpectSilentSuccess(Run());
  for (const char* short_name :
       {"fAB12an.dbf", "fK001pl.dbf", "fM450ap.dbf", "fZZ09tt.dbf",
        "fQ7R3rn.dbf", "cas.dbf", "coditopo.dbf"}) {
    // This asks only that each short name is there as a file; the content is checked below for two
    // of them.
    EXPECT_TRUE(fs::is_regular_file(folder_ / short_name)) << short_name;
  }
  EXPECT_EQ(Content("cas.dbf"), ReadFile(fs::path(sample) / kCasTable));
  // dbfdump reads the copy independently of the program. Without it only this last part is
  // skipped, as the checks above have already run.
  if (std::system("command -v dbfdump >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "dbfdump (shapelib) is not installed";
  }
  // The dump goes into the same folder, which is harmless now that the run is over and the folder
  // is not listed again.
  const std::string command = "dbfdump '" + (folder_ / "fAB12an.dbf").string() +
                              "' > '" + (folder_ / "dump.txt").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The sample table holds its own long name as text, so finding it in the dump shows that the
  // copy can be read as a table and came from the right one.
  EXPECT_NE(Content("dump.txt").find(kKeyedTable), std::string::npos)
      << Content("dump.txt");
}

}  // namespace
}  // namespace dbfshort
