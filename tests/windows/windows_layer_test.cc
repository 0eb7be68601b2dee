// Runs dbfshort.exe under Wine where Wine shows Linux entries in ways that
// Windows itself never would, or could: names Windows forbids, links that
// look like the files they lead to, FIFOs and devices listed as files; and
// where another program holds a file open without sharing it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/hostile_folder.h"
#include "tests/support/linked_tables.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"
#include "tests/windows/command_output.h"
#include "tests/windows/file_holder.h"
#include "tests/windows/long_folder.h"
#include "tests/windows/read_only.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using namespace std::chrono_literals;

class WindowsLayerTest : public HostileEntriesTest {
 protected:
  void SetUp() override { SkipUnlessUnderWine(); }
  // A path in the run's folder as the program reports it.
  std::string Reported(const std::string& name) {
    return ProgramPath(folder_) + "\\" + name;
  }
  void ExpectReport(const RunResult& result, const std::string& report) {
    EXPECT_FALSE(result.timed_out) << "the run hung";
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "dbfshort: " + report + "\n");
  }
  void NeedHolder() {
    if (!FileHolder::Available()) {
      GTEST_SKIP() << "hold_file.exe is not built (DBFSHORT_HOLD_FILE)";
    }
  }
};

// Wine shows a Linux name as it is; a path made from one holding "\" would
// lead out of the folder, or to another file in it.
TEST_F(WindowsLayerTest, ANameWindowsForbidsIsNoTable) {
  fs::create_directory_symlink(outside_, folder_ / "fa");
  fs::create_directory(folder_ / "f");
  WriteFile(folder_ / "al.dbf", "not a copy of anything");
  const std::vector<std::string> forbidden = {
      "vornex42dg1fa\\bcal12345.dbf",   // its copy: fa\bcal.dbf, outside
      "vornex42dg1f\\..\\al12345.dbf",  // f\..\al.dbf is al.dbf
      "vornex42dg1fAB\x01"
      "Can00001.dbf",
      "vornex42dg1fAB:Can00001.dbf",
  };
  for (const std::string& name : forbidden) AddTable(folder_, name);
  AddTable(folder_, kKeyedTable);
  outside_before_ = ReadFolderState(outside_);
  FolderState expected = ReadFolderState(folder_);

  const RunResult dry_run = Run({"-n"});
  EXPECT_EQ(dry_run.exit_status, 0) << dry_run.err;
  EXPECT_EQ(dry_run.out, std::string(kKeyedTable) + " -> fAB12an.dbf\n");

  ExpectSilentSuccess(Run());
  expected["fAB12an.dbf"] = ReadEntryState(folder_ / "fAB12an.dbf");
  EXPECT_EQ(ReadFolderState(folder_), expected);
  EXPECT_EQ(ReadFile(folder_ / "fAB12an.dbf"), TableContent(kKeyedTable));
  ExpectNothingWrittenOutside();
}

// A link to a folder at a short name. The system's calls would act on the
// folder it leads to, so the run ends with a report and touches neither.
class LinkToAFolderTest : public WindowsLayerTest,
                          public testing::WithParamInterface<bool> {};

TEST_P(LinkToAFolderTest, EndsTheRunAndLeavesTheFolderAlone) {
  fs::create_directory(outside_ / "store");
  if (GetParam()) WriteFile(outside_ / "store" / "kept", "in the folder");
  fs::create_directory_symlink(outside_ / "store", folder_ / "cas.dbf");
  AddTable(folder_, kCasTable);
  outside_before_ = ReadFolderState(outside_);
  const FolderState before = ReadFolderState(folder_);
  ExpectReport(Run(), "cannot delete '" + Reported("cas.dbf") +
                          "': a link to a folder that this system would "
                          "remove with the folder");
  EXPECT_EQ(ReadFolderState(folder_), before);
  ExpectNothingWrittenOutside();
}

INSTANTIATE_TEST_SUITE_P(AtAShortName, LinkToAFolderTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "NotEmpty" : "Empty";
                         });

TEST_F(WindowsLayerTest, ALinkToAReadOnlyFileOutsideIsReplacedWithoutIt) {
  MakeReadOnly(outside_ / "precious");
  outside_before_ = ReadFolderState(outside_);
  fs::create_symlink(outside_ / "precious", folder_ / "cas.dbf");
  AddTable(folder_, kCasTable);
  ExpectSilentSuccess(Run());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_ / "cas.dbf")));
  EXPECT_EQ(ReadFile(folder_ / "cas.dbf"), TableContent(kCasTable));
  EXPECT_TRUE(IsReadOnly(outside_ / "precious"));
  ExpectNothingWrittenOutside();
}

// Hard links share their attributes, on NTFS as on Linux.
TEST_F(WindowsLayerTest, AShortNameThatIsASecondNameOfAReadOnlyTable) {
  AddTable(folder_, kCasTable);
  MakeReadOnly(folder_ / kCasTable);
  fs::create_hard_link(folder_ / kCasTable, folder_ / "cas.dbf");
  const EntryState table = ReadEntryState(folder_ / kCasTable);
  ExpectSilentSuccess(Run());
  EXPECT_EQ(ReadEntryState(folder_ / kCasTable), table);
  EXPECT_TRUE(IsReadOnly(folder_ / kCasTable));
  EXPECT_TRUE(IsReadOnly(folder_ / "cas.dbf"));
  EXPECT_NE(ReadEntryState(folder_ / "cas.dbf").inode, table.inode);
  EXPECT_EQ(ReadFile(folder_ / "cas.dbf"), table.content);
}

TEST_F(WindowsLayerTest, AReadOnlyFileThatCannotGoKeepsItsBit) {
  NeedHolder();
  AddTable(folder_, kCasTable);
  WriteFile(folder_ / "cas.dbf", "old copy");
  MakeReadOnly(folder_ / "cas.dbf");
  FileHolder holder(folder_ / "cas.dbf", 60);
  ASSERT_TRUE(holder.WaitUntilSaid("held", 60s));
  const RunResult result = Run();
  holder.Finish(0ms);
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_TRUE(result.err.starts_with("dbfshort: cannot delete '" +
                                     Reported("cas.dbf") + "': "))
      << result.err;
  EXPECT_EQ(ReadFile(folder_ / "cas.dbf"), "old copy");
  EXPECT_TRUE(IsReadOnly(folder_ / "cas.dbf"));
}

// A table that another program holds without sharing cannot be read: the
// run ends with the system's reason before the short name is touched.
TEST_F(WindowsLayerTest, ATableThatCannotBeReadLeavesItsShortNameAlone) {
  NeedHolder();
  AddTable(folder_, kCasTable);
  WriteFile(folder_ / "cas.dbf", "old copy");
  const FolderState before = ReadFolderState(folder_);
  FileHolder holder(folder_ / kCasTable, 60);
  ASSERT_TRUE(holder.WaitUntilSaid("held", 60s));
  const RunResult result = Run();
  holder.Finish(0ms);
  ExpectReport(result, "cannot copy '" + std::string(kCasTable) + "' to '" +
                           Reported("cas.dbf") + "': Sharing violation");
  EXPECT_EQ(ReadFolderState(folder_), before);
}

// Another program that grabs every empty file it sees at the short name, as
// an indexer may: whatever the run then does, the short name holds its old
// file, nothing, or the whole copy.
TEST_F(WindowsLayerTest, AFailedDeleteNeverLeavesAnEmptyFile) {
  NeedHolder();
  const std::string table = TableContent(kCasTable);
  AddTable(folder_, kCasTable);
  for (int round = 0; round < 12 && !HasFailure(); ++round) {
    fs::remove(folder_ / "cas.dbf");
    WriteFile(folder_ / "cas.dbf", "old copy");
    FileHolder grabber(folder_ / "cas.dbf", 60, "--empty");
    ASSERT_TRUE(grabber.WaitUntilSaid("watching", 60s));
    const RunResult result = Run();
    EXPECT_FALSE(result.timed_out);
    grabber.Finish(0ms);
    if (!fs::exists(fs::symlink_status(folder_ / "cas.dbf"))) continue;
    const std::string content = ReadFile(folder_ / "cas.dbf");
    EXPECT_TRUE(content == "old copy" || content == table)
        << "round " << round << ": '" << content << "' after " << result.err;
    EXPECT_TRUE(result.exit_status == 0 || content == "old copy") << result.err;
  }
}

// A folder that takes a short name's place after the listing, even an
// empty one, is never removed: the run ends with its report.
TEST_F(WindowsLayerTest, AFolderPutAtAShortNameMidRunIsNeverRemoved) {
  NeedHolder();
  AddTable(folder_, kCoditopoTable);
  AddTable(folder_, kCasTable);
  WriteFile(folder_ / "coditopo.dbf", "old copy");
  WriteFile(folder_ / "cas.dbf", "old copy");
  // The run waits on the first short name while the second is swapped.
  FileHolder holder(folder_ / "coditopo.dbf", 6);
  ASSERT_TRUE(holder.WaitUntilSaid("held", 60s));
  StartedRun run(folder_);
  const auto work_folder_made = [&] {
    for (const std::string& name : ListFolder(folder_)) {
      if (name.starts_with(".dbf") && name.ends_with(".tmp")) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!work_folder_made() && run.Running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(work_folder_made()) << "the run made no copy ahead";
  fs::remove(folder_ / "cas.dbf");
  fs::create_directory(folder_ / "cas.dbf");
  const RunResult result = run.Wait(kRunLimit);
  holder.Finish(0ms);
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder_ / "cas.dbf")));
  ExpectReport(result,
               "cannot delete '" + Reported("cas.dbf") + "': Access denied");
  EXPECT_EQ(ReadFile(folder_ / "coditopo.dbf"), TableContent(kCoditopoTable));
}

// Wine lists FIFOs, sockets and devices as files. A table that turns out to
// be one ends the run with a reason in words, before its short name is
// touched.
struct SpecialTableCase {
  const char* title;
  void (*make)(const fs::path& table);
  const char* reason;
};

const SpecialTableCase kSpecialTableCases[] = {
    {"Fifo",
     [](const fs::path& table) { ASSERT_EQ(mkfifo(table.c_str(), 0644), 0); },
     "Not a regular file"},
    {"Socket", [](const fs::path& table) { MakeSocket(table); },
     "A device which does not exist was specified"},
    {"LinkToADevice",
     [](const fs::path& table) { fs::create_symlink("/dev/null", table); },
     "Not a regular file"},
};

class SpecialTableTest : public WindowsLayerTest,
                         public testing::WithParamInterface<SpecialTableCase> {
};

TEST_P(SpecialTableTest, EndsTheRunAndKeepsTheOldCopy) {
  GetParam().make(folder_ / kCasTable);
  WriteFile(folder_ / "cas.dbf", "old copy");
  AddTable(folder_, kKeyedTable);
  const FolderState before = ReadFolderState(folder_);
  ExpectReport(Run(), "cannot copy '" + std::string(kCasTable) + "' to '" +
                          Reported("cas.dbf") + "': " + GetParam().reason);
  EXPECT_EQ(ReadFolderState(folder_), before);
}

INSTANTIATE_TEST_SUITE_P(
    NamedLikeATable, SpecialTableTest, testing::ValuesIn(kSpecialTableCases),
    [](const testing::TestParamInfo<SpecialTableCase>& info) {
      return std::string(info.param.title);
    });

// A table that is a link to its own short name, directly or on the way to
// its file: deleting the short name would destroy or cut off the table.
// Under Wine a Linux link looks like the file it leads to, so only the
// files' identities tell.
std::vector<LinkedTableCase> LinkedTableCases() {
  std::vector<LinkedTableCase> cases(std::begin(kLinkedToOwnShortName),
                                     std::end(kLinkedToOwnShortName));
  cases.push_back(
      // A keyed table linking to the short name of the cas table, which the
      // walk reaches first; a hundred tables between them put the two in
      // different batches of copies made ahead.
      {"ByALaterTable", [](const fs::path& folder, const fs::path&) {
         WriteFile(folder / kCasTable, "the cas table");
         WriteFile(folder / "cas.dbf", "the keyed table's only copy");
         for (int i = 0; i < 100; ++i) {
           WriteFile(folder / ("vornex42dg1fK" + std::to_string(100 + i) +
                               "an00001.dbf"),
                     "table " + std::to_string(i));
         }
         fs::create_symlink("cas.dbf", folder / "vornex42dg1fZZ99an00001.dbf");
       }});
  return cases;
}

class LinkedTableTest : public WindowsLayerTest,
                        public testing::WithParamInterface<LinkedTableCase> {};

TEST_P(LinkedTableTest, EndsTheRunBeforeDeletingTheShortName) {
  GetParam().make(folder_, outside_);
  outside_before_ = ReadFolderState(outside_);
  const std::string content = ReadFile(folder_ / "cas.dbf");
  const RunResult result = Run();
  ExpectReport(result, "cannot delete '" + Reported("cas.dbf") +
                           "': a file in the folder links to it");
  EXPECT_EQ(ReadFile(folder_ / "cas.dbf"), content);
  EXPECT_TRUE(fs::is_symlink(folder_ / "cas.dbf") ||
              fs::is_regular_file(folder_ / "cas.dbf"));
  ExpectNothingWrittenOutside();
}

INSTANTIATE_TEST_SUITE_P(
    ToItsShortName, LinkedTableTest, testing::ValuesIn(LinkedTableCases()),
    [](const testing::TestParamInfo<LinkedTableCase>& info) {
      return std::string(info.param.title);
    });

// A file with a second name loses nothing when one goes.
TEST_F(WindowsLayerTest, ATableThatIsAHardLinkOfItsShortNameIsCopied) {
  WriteFile(folder_ / "cas.dbf", "the table");
  fs::create_hard_link(folder_ / "cas.dbf", folder_ / kCasTable);
  ExpectSilentSuccess(Run());
  EXPECT_EQ(ReadFile(folder_ / kCasTable), "the table");
  EXPECT_EQ(ReadFile(folder_ / "cas.dbf"), "the table");
  EXPECT_EQ(fs::hard_link_count(folder_ / kCasTable), 1u);
}

// With the disk nearly full, a copy that cannot be made ahead is made after
// its old copy goes, as one table after another would be; one that fits in
// no way ends the run with the system's reason, leaving nothing partial.
TEST_F(WindowsLayerTest, WithTheDiskNearlyFullACopyFitsOnceItsOldOneGoes) {
  constexpr std::size_t kTable = 64 * 1024;
  TemporaryFolder mount_point;
  TmpfsMount tmpfs(mount_point.path(), "size=16m");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.why_not();
  const fs::path folder = mount_point.path();
  const std::string table = PatternContent(kTable, 1);
  WriteFile(folder / kCasTable, table);
  WriteFile(folder / "cas.dbf", PatternContent(kTable, 2));
  tmpfs.Remount("size=" + std::to_string(UsedBytes(folder) + kTable / 2));
  ExpectSilentSuccess(RunDbfshortWithin(folder, kRunLimit));
  EXPECT_EQ(ReadFile(folder / "cas.dbf"), table);
  EXPECT_EQ(ListFolder(folder),
            (std::vector<std::string>{"cas.dbf", kCasTable}));

  tmpfs.Remount("size=16m");
  WriteFile(folder / kKeyedTable, PatternContent(kTable, 3));
  tmpfs.Remount("size=" + std::to_string(UsedBytes(folder) + kTable / 2));
  const RunResult result = RunDbfshortWithin(folder, kRunLimit);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "dbfshort: cannot copy '" + std::string(kKeyedTable) +
                            "' to '" + ProgramPath(folder) +
                            "\\fAB12an.dbf': Disk full\n");
  EXPECT_EQ(ReadFile(folder / "cas.dbf"), table);
  EXPECT_EQ(ListFolder(folder),
            (std::vector<std::string>{"cas.dbf", kCasTable, kKeyedTable}));
}

// Windows matches names in any case: an old copy under another case of the
// short name is the one replaced.
TEST_F(WindowsLayerTest, AnOldCopyUnderAnotherCaseIsReplaced) {
  AddTable(folder_, kCasTable);
  AddTable(folder_, kKeyedTable);
  WriteFile(folder_ / "CAS.DBF", "old copy");
  WriteFile(folder_ / "Fab12AN.dbf", "old copy");
  ExpectSilentSuccess(Run());
  const std::vector<std::string> names = ListFolder(folder_);
  ASSERT_EQ(names.size(), 4u);
  for (const std::string& name : names) {
    EXPECT_EQ(ReadFile(folder_ / name).substr(0, 6), "table ") << name;
  }
}

// Tables that share a short name are copied in the walk's order, each copy
// replacing the one before it in the same batch: the last sharer wins, as
// one table after another. A copy just placed is still held for its name's
// flush when the next sharer's turn comes, and a named old copy in other
// letters goes first.
TEST_F(WindowsLayerTest, TablesSharingAShortNameLeaveTheLastOnesCopy) {
  const char* const keyed[] = {"vornex42dg1fAB12an00001.dbf",
                               "VORNEX42DG1FAB12AN0000A.DBF",
                               "vornex42dg1fAB12anzzzzz.dbf"};
  const char* const cas[] = {"vornex42cas_01ca.dbf", "vornex42cas_02ca.dbf"};
  for (const char* table : keyed) AddTable(folder_, table);
  for (const char* table : cas) AddTable(folder_, table);
  WriteFile(folder_ / "CAS.DBF", "old copy");
  const auto started = std::chrono::steady_clock::now();
  ExpectSilentSuccess(Run());
  // Nothing waited for a file of the run's own.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 9s);
  EXPECT_EQ(ReadFile(folder_ / "fAB12an.dbf"), TableContent(keyed[2]));
  EXPECT_EQ(ReadFile(folder_ / "cas.dbf"), TableContent(cas[1]));
  EXPECT_EQ(ListFolder(folder_).size(), 7u) << "nothing of the run's left";
}

// Wine starts a program in a folder of at most 258 characters ("Z:" and 256
// of Linux's), where the paths of the tables and of their copies pass the
// 260 characters of the plain form. Reports keep the plain form.
TEST_F(WindowsLayerTest, WorksInTheDeepestFolderWineStartsIn) {
  const fs::path deep = MakeFolderOfLength(sandbox_.path(), 258);
  ASSERT_EQ(ProgramPath(deep).size(), 258u);
  WriteFile(deep / kKeyedTable, "keyed");
  WriteFile(deep / kCasTable, "cas");
  WriteFile(deep / "cas.dbf", "old copy");
  MakeReadOnly(deep / "cas.dbf");
  ExpectSilentSuccess(RunDbfshortWithin(deep, kRunLimit));
  EXPECT_EQ(ListFolder(deep),
            (std::vector<std::string>{"cas.dbf", "fAB12an.dbf", kCasTable,
                                      kKeyedTable}));
  EXPECT_EQ(ReadFile(deep / "fAB12an.dbf"), "keyed");
  EXPECT_EQ(ReadFile(deep / "cas.dbf"), "cas");

  WriteFile(deep / kCoditopoTable, "coditopo");
  fs::create_directory(deep / "coditopo.dbf");
  ExpectReport(RunDbfshortWithin(deep, kRunLimit),
               "cannot copy '" + std::string(kCoditopoTable) + "' to '" +
                   ProgramPath(deep) + "\\coditopo.dbf': Is a directory");
}

// Each copy's data is flushed to the disk while it still has its temporary
// name (in a folder of the run's own inside the folder), so that its short
// name never shows a copy a crash could empty; each copy again under its
// name, and the folder at the end, for the names. Seen with strace: Wine's
// flush is an fsync.
TEST_F(WindowsLayerTest, EachCopyReachesTheDiskBeforeItsNameAndTheFolderAfter) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  AddTable(folder_, kCoditopoTable);
  AddTable(folder_, kCasTable);
  AddTable(folder_, kKeyedTable);
  WriteFile(folder_ / "cas.dbf", "old copy");
  const fs::path log = sandbox_ / "fsync.log";
  // Wine's server and services are started first, outside the trace: those
  // the traced run started itself would outlive it and keep strace waiting.
  // The run's errors, kept in a file that nothing it starts can hold open,
  // are what the command says.
  const fs::path said_file = sandbox_ / "said";
  const std::string command =
      "cd '" + folder_.string() +
      "' && { timeout 30 wineserver -p 60 >/dev/null 2>&1 || true; }" +
      " && { timeout 120 wine \"$DBFSHORT_BINARY\" --version </dev/null" +
      " >/dev/null 2>&1 || true; }" +
      " && timeout 120 strace -f -qq -y -e trace=fsync,fdatasync -o '" +
      log.string() + "' wine \"$DBFSHORT_BINARY\" </dev/null >/dev/null 2>'" +
      said_file.string() + "'; ended=$?; cat '" + said_file.string() +
      "'; exit $ended";
  // Traced, a start that Wine ended before it began takes more processor
  // time than a plain one; it still ends with status 1 and not a word, as
  // no run of ours does.
  int status = -1;
  const std::string said =
      WineCommandOutput(command, &status, std::numeric_limits<long>::max());
  ASSERT_EQ(status, 0) << said;
  const std::string folder = fs::canonical(folder_).string();
  // Each line names the file it flushed: "fsync(12</path>) = 0".
  const std::string trace = ReadFile(log);
  std::vector<std::string> flushed;
  for (std::size_t at = trace.find('<'); at != std::string::npos;
       at = trace.find('<', at)) {
    const std::size_t end = trace.find('>', at);
    if (end == std::string::npos) break;
    flushed.push_back(trace.substr(at + 1, end - at - 1));
    at = end;
  }
  std::size_t copies = 0;
  std::size_t last_copy = 0;
  std::size_t named = 0;
  std::size_t last_named = 0;
  for (std::size_t i = 0; i < flushed.size(); ++i) {
    // A copy in the work folder, `.dbf<mark>.tmp`, inside the folder.
    const fs::path work = fs::path(flushed[i]).parent_path();
    const std::string work_name = work.filename().string();
    if (work.parent_path() == folder && work_name.starts_with(".dbf") &&
        work_name.ends_with(".tmp")) {
      ++copies;
      last_copy = i;
    }
    // A copy flushed again under its short name, for FAT, which writes a
    // file's folder entry only with a flush of that file.
    if (work == folder && flushed[i].ends_with(".dbf")) {
      ++named;
      last_named = i;
    }
  }
  EXPECT_EQ(copies, 3u) << trace;
  EXPECT_EQ(named, 3u) << trace;
  // The folder's flush comes after every copy's, under either name.
  bool folder_after = false;
  for (std::size_t i = std::max(last_copy, last_named) + 1; i < flushed.size();
       ++i) {
    folder_after = folder_after || flushed[i] == folder;
  }
  EXPECT_TRUE(folder_after) << trace;
  EXPECT_EQ(ReadFile(folder_ / "cas.dbf"), TableContent(kCasTable));
  EXPECT_EQ(ListFolder(folder_).size(), 6u) << "nothing of the run's left";
}

}  // namespace
}  // namespace dbfshort
