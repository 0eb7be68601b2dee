// Runs dbfshort.exe under Wine (DBFSHORT_BINARY and DBFSHORT_LAUNCHER say
// where and how) in temporary folders: what only Windows has. Every run
// redirects standard error, so a failure never waits on a message box.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"
#include "tests/windows/command_output.h"
#include "tests/windows/mapped_drive.h"
#include "tests/windows/read_only.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Names = std::vector<std::string>;

class WineEndToEndTest : public ProgramTest {
 protected:
  void SetUp() override { SkipUnlessUnderWine(); }
};

// A share of the Wine prefix, \\<server>\<share>, mapped to a fresh
// folder while it lives (Wine looks UNC paths up under dosdevices/unc).
class MappedShare {
 public:
  MappedShare() {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr) return;
    server_ = fs::path(prefix) / "dosdevices" / "unc" /
              fs::path(root_.path()).filename();
    std::error_code failed;
    fs::create_directories(server_, failed);
    if (!failed) fs::create_directory_symlink(root_.path(), server_ / "share");
  }
  ~MappedShare() {
    std::error_code ignored;
    if (!server_.empty()) fs::remove_all(server_, ignored);
  }
  MappedShare(const MappedShare&) = delete;
  MappedShare& operator=(const MappedShare&) = delete;

  const fs::path& root() const { return root_.path(); }
  // The share's path, as \\server\share.
  std::string path() const {
    return "\\\\" + server_.filename().string() + "\\share";
  }

 private:
  TemporaryFolder root_;
  fs::path server_;
};

// Runs `commands` (one dbfshort command line each, as typed after the
// program's name) from a batch file under Wine's cmd, which hands each line
// to the program as it stands, as a console user's cmd does. Gives what they
// print, each followed by "rc=<exit status>".
std::string RunThroughCmd(const fs::path& folder,
                          const std::vector<std::string>& commands) {
  const std::string program = ProgramPath(std::getenv("DBFSHORT_BINARY"));
  std::string batch;
  for (const std::string& command : commands) {
    batch += "@\"" + program + "\" " + command + "\r\n";
    batch += "@echo rc=%ERRORLEVEL%\r\n";
  }
  WriteFile(folder / "run.bat", batch);
  std::string output = WineCommandOutput("cd '" + folder.string() +
                                         "' && timeout 300 wine cmd /c run.bat "
                                         "2>&1 </dev/null");
  fs::remove(folder / "run.bat");
  output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  return output;
}

// dbfshort.exe is linked for the GUI subsystem, its twin dbfshort.com for
// the console one.
TEST_F(WineEndToEndTest, TheProgramIsAStaticWindowsBinaryOfItsSubsystem) {
  const char* binary = std::getenv("DBFSHORT_BINARY");
  ASSERT_NE(binary, nullptr);
  const std::string headers = CommandOutput("x86_64-w64-mingw32-objdump -p '" +
                                            std::string(binary) + "'");
  ASSERT_NE(headers.find("Subsystem"), std::string::npos) << headers;
  const bool console_twin = fs::path(binary).extension() == ".com";
  EXPECT_NE(headers.find(console_twin ? "(Windows CUI)" : "(Windows GUI)"),
            std::string::npos);
  // Only the system's own DLLs (SHELL32 splits the command line, ntdll
  // reaches names through their folder's handle): the C++ runtime is linked
  // in.
  for (std::size_t at = headers.find("DLL Name: "); at != std::string::npos;
       at = headers.find("DLL Name: ", at + 1)) {
    const std::size_t start = at + 10;
    const std::string dll =
        headers.substr(start, headers.find('\n', start) - start);
    EXPECT_TRUE(dll == "KERNEL32.dll" || dll == "USER32.dll" ||
                dll == "SHELL32.dll" || dll == "ntdll.dll" ||
                dll == "msvcrt.dll")
        << dll;
  }
}

TEST_F(WineEndToEndTest, CopiesAtADrivesRoot) {
  const MappedDrive drive;
  ASSERT_TRUE(drive.mapped()) << "no free drive letter in the Wine prefix";
  AddTable(drive.root(), kKeyedTable);
  AddTable(drive.root(), kCoditopoTable);
  ExpectSilentSuccess(RunDbfshort(drive.root()));
  EXPECT_EQ(ListFolder(drive.root()), (Names{"coditopo.dbf", kCoditopoTable,
                                             "fAB12an.dbf", kKeyedTable}));
  EXPECT_EQ(ReadFile(drive.root() / "fAB12an.dbf"), TableContent(kKeyedTable));
}

TEST_F(WineEndToEndTest, AtADrivesRootTheTargetPathHoldsTwoSeparators) {
  const MappedDrive drive;
  ASSERT_TRUE(drive.mapped()) << "no free drive letter in the Wine prefix";
  AddTable(drive.root(), kCasTable);
  fs::create_directory(drive.root() / "cas.dbf");
  const RunResult result = RunDbfshort(drive.root());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "dbfshort: cannot copy '" + std::string(kCasTable) +
                            "' to '" + drive.letter() +
                            ":\\\\cas.dbf': Is a directory\n");
  EXPECT_EQ(ListFolder(drive.root()), (Names{"cas.dbf", kCasTable}));
}

TEST_F(WineEndToEndTest, ReplacesAReadOnlyTargetWithAWritableCopy) {
  AddTable(folder_, kKeyedTable);
  WriteFile(folder_ / "fAB12an.dbf", "old");
  MakeReadOnly(folder_ / "fAB12an.dbf");
  ExpectSilentSuccess(Run());
  EXPECT_EQ(ReadFile(folder_ / "fAB12an.dbf"), TableContent(kKeyedTable));
  EXPECT_FALSE(IsReadOnly(folder_ / "fAB12an.dbf"));
}

TEST_F(WineEndToEndTest, AReadOnlyTablesCopyIsReadOnlyAndASecondRunReplacesIt) {
  const fs::path table = folder_ / kCasTable;
  WriteFile(table, "first");
  MakeReadOnly(table);
  ExpectSilentSuccess(Run());
  EXPECT_TRUE(IsReadOnly(folder_ / "cas.dbf"));

  fs::permissions(table, fs::perms::owner_write, fs::perm_options::add);
  WriteFile(table, "second");
  MakeReadOnly(table);
  ExpectSilentSuccess(Run());
  EXPECT_EQ(ReadFile(folder_ / "cas.dbf"), "second");
  EXPECT_TRUE(IsReadOnly(folder_ / "cas.dbf"));
  EXPECT_EQ(ListFolder(folder_), (Names{"cas.dbf", kCasTable}));
}

TEST_F(WineEndToEndTest, NonAsciiKeysCountCodePointsNotUtf16Units) {
  struct Case {
    std::string table;
    std::string short_name;  // empty when no copy is made
  };
  const std::vector<Case> cases = {
      // Four code points, one of them beyond the BMP (two UTF-16 units).
      {"vornex42dg1f\u00C4\u00DF\u20AC\U0001F600an00001.dbf",
       "f\u00C4\u00DF\u20AC\U0001F600an.dbf"},
      {"vornex42dg1f\u65E5\u672C\u8A9E\u00E9pl2024a.dbf",
       "f\u65E5\u672C\u8A9E\u00E9pl.dbf"},
      // 26 code points but 27 UTF-16 units, with "an" at units 17 to 18.
      {"vornex42dg1fAB\U0001F600an00001.dbf", ""},
  };
  Names expected;
  for (const Case& test_case : cases) {
    AddTable(folder_, test_case.table);
    expected.push_back(test_case.table);
    if (!test_case.short_name.empty()) expected.push_back(test_case.short_name);
  }
  std::sort(expected.begin(), expected.end());
  ExpectSilentSuccess(Run());
  EXPECT_EQ(ListFolder(folder_), expected);
  for (const Case& test_case : cases) {
    if (test_case.short_name.empty()) continue;
    EXPECT_EQ(ReadFile(folder_ / test_case.short_name),
              TableContent(test_case.table))
        << test_case.short_name;
  }
}

// Folder names as users type them: spaces, apostrophes, and letters that no
// single ANSI code page holds together (ł is not in Windows-1252, Ω and 漢
// in no Latin one), so only the wide-character API gets them right.
TEST_F(WineEndToEndTest, WorksInFoldersWithAnyNameAndReportsThemIntact) {
  const Names folder_names = {
      "datos 2024",
      "O'Brien's data",
      "a\u00F1o \u0142\u00F3d\u017A",
      "\u03A9 omega",
      "\u6F22\u5B57",
      "ma\u00F1ana \u0141 \u03A9 \u6F22 l'\u00E9t\u00E9",
  };
  for (const std::string& name : folder_names) {
    SCOPED_TRACE(name);
    const fs::path folder = folder_ / name;
    fs::create_directory(folder);
    AddTable(folder, kKeyedTable);
    AddTable(folder, kCoditopoTable);
    ExpectSilentSuccess(RunDbfshort(folder));
    EXPECT_EQ(ListFolder(folder), (Names{"coditopo.dbf", kCoditopoTable,
                                         "fAB12an.dbf", kKeyedTable}));
    EXPECT_EQ(ReadFile(folder / "fAB12an.dbf"), TableContent(kKeyedTable));

    AddTable(folder, kCasTable);
    fs::create_directory(folder / "cas.dbf");
    const RunResult failed = RunDbfshort(folder);
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(failed.err, "dbfshort: cannot copy '" + std::string(kCasTable) +
                              "' to '" + ProgramPath(folder / "cas.dbf") +
                              "': Is a directory\n");
  }
}

TEST_F(WineEndToEndTest, SubfoldersNamedLikeTablesAreLeftAlone) {
  fs::create_directory(folder_ / kKeyedTable);
  fs::create_directory(folder_ / kCasTable);
  AddTable(folder_, kCoditopoTable);
  ExpectSilentSuccess(Run());
  EXPECT_EQ(ListFolder(folder_),
            (Names{"coditopo.dbf", kCoditopoTable, kCasTable, kKeyedTable}));
}

// A walk down leaves out every run's work folder, as another run may remove
// its own between this run's listing and its look inside; a folder named
// almost so is walked as any other.
TEST_F(WineEndToEndTest, AWalkDownLeavesOutWorkFoldersOfAnyRun) {
  for (const char* name : {".dbf0a9zk.tmp", ".DBFZZZZZ.TMP", ".dbf0a9z.tmp"}) {
    fs::create_directory(folder_ / name);
    AddTable(folder_ / name, kCasTable);
  }
  ExpectSilentSuccess(Run({"-r"}));
  EXPECT_EQ(ListFolder(folder_ / ".dbf0a9zk.tmp"), (Names{kCasTable}));
  EXPECT_EQ(ListFolder(folder_ / ".DBFZZZZZ.TMP"), (Names{kCasTable}));
  EXPECT_EQ(ListFolder(folder_ / ".dbf0a9z.tmp"),
            (Names{"cas.dbf", kCasTable}));
}

// Runs racing in one folder meet each other's read-only copies between their
// delete and their move; every run must still succeed.
TEST_F(WineEndToEndTest, EightRunsAtOnceWithReadOnlyTablesAllSucceed) {
  const Names tables = {"vornex42dg1fAB11an00001.dbf", kKeyedTable, kCasTable,
                        kCoditopoTable};
  const Names short_names = {"fAB11an.dbf", "fAB12an.dbf", "cas.dbf",
                             "coditopo.dbf"};
  for (std::size_t i = 0; i < tables.size(); ++i) {
    WriteFile(folder_ / tables[i], std::string(100000, 'a' + i));
    if (i % 2 == 0) MakeReadOnly(folder_ / tables[i]);
  }
  constexpr int kRounds = 4;
  constexpr int kRunsAtOnce = 8;
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    std::vector<std::unique_ptr<StartedRun>> runs;
    for (int run = 0; run < kRunsAtOnce; ++run) {
      runs.push_back(std::make_unique<StartedRun>(folder_));
    }
    for (auto& run : runs) ExpectSilentSuccess(run->Wait(kWaitForARun));
  }
  for (std::size_t i = 0; i < tables.size(); ++i) {
    EXPECT_EQ(ReadFile(folder_ / short_names[i]), ReadFile(folder_ / tables[i]))
        << short_names[i];
  }
  EXPECT_EQ(ListFolder(folder_).size(), 2 * tables.size())
      << "no temporary left behind";
}

// What cmd and a drop onto the program hand over: quoted paths with spaces,
// a quoted folder with a trailing backslash (which the usual split of a
// command line runs together with what follows), a drive's root, forward
// slashes and a UNC share.
TEST_F(WineEndToEndTest, TakesPathsInEveryFormCmdAndExplorerHandOver) {
  const MappedDrive drive;
  ASSERT_TRUE(drive.mapped()) << "no free drive letter in the Wine prefix";
  const MappedShare share;
  fs::create_directory(folder_ / "My Folder");
  fs::create_directory(folder_ / "b");
  AddTable(folder_ / "My Folder", kCasTable);
  WriteFile(folder_ / "My Folder" / "readme.txt", "not a table");
  AddTable(folder_ / "b", kCoditopoTable);
  AddTable(drive.root(), kKeyedTable);
  AddTable(share.root(), kCasTable);
  const std::string my_folder = ProgramPath(folder_ / "My Folder") + "\\";
  std::string forward = ProgramPath(folder_ / "b") + "/";
  std::replace(forward.begin(), forward.end(), '\\', '/');
  const std::string d = std::string(1, drive.letter()) + ":\\";
  const std::string unc = share.path();

  const std::string listed = RunThroughCmd(
      folder_,
      {"-n \"" + my_folder + "\" " + forward,
       "-n " + d + " \"" + d + "\" " + unc + " \"" + unc + "\\\"",
       "-n \"" + my_folder + kCasTable + "\"",
       "\"" + my_folder + "readme.txt\" " + forward, "-n \"" + my_folder});
  EXPECT_EQ(listed,
            my_folder + kCasTable + " -> " + my_folder + "cas.dbf\n" +  //
                forward + kCoditopoTable + " -> " + forward + "coditopo.dbf\n" +
                "rc=0\n" +                                        //
                d + kKeyedTable + " -> " + d + "fAB12an.dbf\n" +  //
                d + kKeyedTable + " -> " + d + "fAB12an.dbf\n" +  //
                unc + "\\" + kCasTable + " -> " + unc + "\\cas.dbf\n" + unc +
                "\\" + kCasTable + " -> " + unc + "\\cas.dbf\n" + "rc=0\n" +  //
                my_folder + kCasTable + " -> " + my_folder + "cas.dbf\n" +
                "rc=0\n" +  //
                "dbfshort: '" + my_folder +
                "readme.txt' is not a table that has a short name (see "
                "'dbfshort --help')\n"
                "rc=2\n"
                // An unclosed quote runs to the end of the line.
                + my_folder + kCasTable + " -> " + my_folder + "cas.dbf\n" +
                "rc=0\n");
  EXPECT_EQ(ListFolder(folder_ / "My Folder"),
            (Names{"readme.txt", kCasTable}));

  const std::string made = RunThroughCmd(
      folder_,
      {"\"" + my_folder + "\" " + forward + " " + d + " " + unc + "\\"});
  EXPECT_EQ(made, "rc=0\n");
  EXPECT_EQ(ListFolder(folder_ / "My Folder"),
            (Names{"cas.dbf", "readme.txt", kCasTable}));
  EXPECT_EQ(ListFolder(folder_ / "b"), (Names{"coditopo.dbf", kCoditopoTable}));
  EXPECT_EQ(ListFolder(drive.root()), (Names{"fAB12an.dbf", kKeyedTable}));
  EXPECT_EQ(ListFolder(share.root()), (Names{"cas.dbf", kCasTable}));
  EXPECT_EQ(ReadFile(share.root() / "cas.dbf"), TableContent(kCasTable));
}

TEST_F(WineEndToEndTest,
       ANamedDrivesRootTargetsHoldTwoSeparatorsItsSourcesOne) {
  const MappedDrive drive;
  ASSERT_TRUE(drive.mapped()) << "no free drive letter in the Wine prefix";
  AddTable(drive.root(), kCasTable);
  fs::create_directory(drive.root() / "cas.dbf");
  const std::string d = std::string(1, drive.letter()) + ":";
  for (const std::string& named : {d + "\\", d + "\\" + kCasTable}) {
    SCOPED_TRACE(named);
    const RunResult result = Run({named});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "dbfshort: cannot copy '" + d + "\\" + kCasTable +
                              "' to '" + d + "\\\\cas.dbf': Is a directory\n");
  }
}

// "E:" and "E:name" lead to the current folder of drive E:, not its root:
// the lines name where they lead, so that two folders' lines differ.
TEST_F(WineEndToEndTest, ADriveRelativePathsLinesNameWhereItLeads) {
  const MappedDrive drive;
  ASSERT_TRUE(drive.mapped()) << "no free drive letter in the Wine prefix";
  fs::create_directory(drive.root() / "sub");
  AddTable(drive.root() / "sub", kCasTable);
  AddTable(folder_, kCasTable);
  const std::string e(1, drive.letter());
  const std::string sub = e + ":\\sub\\";
  const std::string here = ProgramPath(folder_);
  const std::string program = ProgramPath(std::getenv("DBFSHORT_BINARY"));
  WriteFile(folder_ / "run.bat", "@cd /d " + e + ":\\sub\r\n@cd /d " + here +
                                     "\r\n@\"" + program + "\" -n " + e + ": " +
                                     e + ":" + kCasTable + " " + kCasTable +
                                     "\r\n");
  std::string listed = WineCommandOutput("cd '" + folder_.string() +
                                         "' && timeout 300 wine cmd /c run.bat "
                                         "2>&1 </dev/null");
  listed.erase(std::remove(listed.begin(), listed.end(), '\r'), listed.end());
  EXPECT_EQ(listed, sub + kCasTable + " -> " + sub + "cas.dbf\n" + sub +
                        kCasTable + " -> " + sub + "cas.dbf\n" + kCasTable +
                        " -> cas.dbf\n");
}

// One folder under two spellings is one folder, not a link to itself: a
// short name standing there from before is replaced, once per spelling.
TEST_F(WineEndToEndTest, OneFolderUnderTwoSpellingsIsOneFolder) {
  const MappedDrive drive;
  ASSERT_TRUE(drive.mapped()) << "no free drive letter in the Wine prefix";
  const fs::path data = drive.root() / "Data";
  fs::create_directory(data);
  fs::create_directory_symlink(data, drive.root() / "link");
  const std::string path = ProgramPath(data);  // Z:\...\Data
  std::string upper = path;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  std::string table_upper = kKeyedTable;
  std::transform(table_upper.begin(), table_upper.end(), table_upper.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  const std::string mapped = std::string(1, drive.letter()) + ":\\Data";
  const std::vector<std::vector<std::string>> pairs = {
      {path, "z" + path.substr(1)},
      {path, upper},
      {path, ProgramPath(drive.root()) + "\\link"},
      {path, mapped},
      {mapped + "\\", "z" + path.substr(1) + "\\"},
      {path, upper + "\\" + table_upper},
      {mapped + "\\" + kKeyedTable, path + "\\" + table_upper},
      // A walk down from each spelling of the drive's root.
      {"-r", std::string(1, drive.letter()) + ":\\", ProgramPath(drive.root())},
  };
  for (const std::vector<std::string>& pair : pairs) {
    SCOPED_TRACE(ShownArguments(pair));
    for (const auto& entry : fs::directory_iterator(data)) fs::remove(entry);
    AddTable(data, kKeyedTable);
    WriteFile(data / "fAB12an.dbf", "old");
    ExpectSilentSuccess(Run(pair));
    EXPECT_EQ(ListFolder(data), (Names{"fAB12an.dbf", kKeyedTable}));
    EXPECT_EQ(ReadFile(data / "fAB12an.dbf"), TableContent(kKeyedTable));
  }
}

// Windows names ignore case: a table typed in other letters gets the short
// name its folder's listing gives, as in a run in that folder.
TEST_F(WineEndToEndTest,
       ATableTypedInOtherLettersGetsTheShortNameOfItsListing) {
  AddTable(folder_, kKeyedTable);
  ExpectSilentSuccess(Run({"VORNEX42DG1Fab12AN00001.DBF"}));
  EXPECT_EQ(ListFolder(folder_), (Names{"fAB12an.dbf", kKeyedTable}));
}

}  // namespace
}  // namespace dbfshort
