// dbfshort.com, the console twin built beside dbfshort.exe, under Wine: the
// same program for typed commands, which answers on its standard handles
// with the same exit statuses, and which a typed `dbfshort` runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"
#include "tests/windows/command_output.h"
#include "tests/windows/program_chosen.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

class ConsoleTwinTest : public testing::Test {
 protected:
  void SetUp() override {
    if (SkipUnlessUnderWine()) return;
    const fs::path binary = std::getenv("DBFSHORT_BINARY");
    gui_ = fs::path(binary).replace_extension(".exe");
    console_ = fs::path(binary).replace_extension(".com");
    ASSERT_TRUE(fs::is_regular_file(gui_)) << gui_;
    ASSERT_TRUE(fs::is_regular_file(console_)) << console_ << " beside it";
  }

  fs::path gui_;
  fs::path console_;
};

TEST_F(ConsoleTwinTest, BothProgramsAnswerAlikeOnTheirStandardHandles) {
  const std::string cas_line = std::string(kCasTable) + " -> cas.dbf\n";
  const struct {
    std::string name;
    std::vector<std::string> arguments;
    bool folder_at_short_name;  // makes the copy fail
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"plain run", {}, false, 0, "", ""},
      {"dry run", {"-n"}, false, 0, cas_line, ""},
      {"verbose", {"-v"}, false, 0, cas_line, ""},
      {"version",
       {"--version"},
       false,
       0,
       "dbfshort " DBFSHORT_PROJECT_VERSION "\n",
       ""},
      {"usage error",
       {"--bogus"},
       false,
       2,
       "",
       "dbfshort: unknown option '--bogus' (see 'dbfshort --help')\n"},
      {"failure", {}, true, 1, "", "dbfshort: cannot copy '"},
  };
  for (const fs::path& program : {gui_, console_}) {
    const ProgramChosen chosen(program);
    for (const auto& c : cases) {
      SCOPED_TRACE(program.filename().string() + ": " + c.name);
      const TemporaryFolder folder;
      WriteFile(folder / kCasTable, "table");
      if (c.folder_at_short_name) fs::create_directory(folder / "cas.dbf");
      const RunResult result = RunDbfshort(folder.path(), c.arguments);
      EXPECT_EQ(result.exit_status, c.status);
      EXPECT_EQ(WithPlainNewlines(result.out), c.out);
      const std::string err = WithPlainNewlines(result.err);
      EXPECT_EQ(err.substr(0, c.err.size()), c.err);
      EXPECT_EQ(err.empty() || err.find('\n') == err.size() - 1, true) << err;
    }
  }
  const ProgramChosen chosen(console_);
  const TemporaryFolder folder;
  const RunResult help = RunDbfshort(folder.path(), {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(WithPlainNewlines(help.out).rfind("Usage: dbfshort ", 0), 0u)
      << help.out;
  // It says which program to start where.
  EXPECT_NE(help.out.find("'start /wait dbfshort.exe'"), std::string::npos);
}

// PATHEXT lists .COM before .EXE: in a folder holding both, cmd runs the
// twin for a typed `dbfshort`. The .exe here is no program at all, so that
// a run of it could not pass for the twin's.
TEST_F(ConsoleTwinTest, ATypedNameRunsTheTwinAndGivesItsStatus) {
  const TemporaryFolder folder;
  fs::copy_file(console_, folder / "dbfshort.com");
  WriteFile(folder / "dbfshort.exe", "not a program");
  fs::create_directory(folder / "data");
  WriteFile(folder / "data" / kCasTable, "table");
  WriteFile(folder / "run.bat",
            "@dbfshort -n data\r\n@echo rc=%ERRORLEVEL%\r\n"
            "@dbfshort --bogus\r\n@echo rc=%ERRORLEVEL%\r\n");
  const std::string command = "cd '" + folder.path().string() +
                              "' && timeout 300 wine cmd /c run.bat "
                              "2>&1 </dev/null";
  const std::string output = WineCommandOutput(command);
  EXPECT_EQ(WithPlainNewlines(output),
            "data\\" + std::string(kCasTable) + " -> data\\cas.dbf\nrc=0\n" +
                "dbfshort: unknown option '--bogus' (see 'dbfshort --help')\n"
                "rc=2\n");
}

}  // namespace
}  // namespace dbfshort
