// PATHs that Windows reads as a device or as nothing at all, given to
// dbfshort.exe under Wine: each is a usage error naming the argument as it
// was typed, and nothing is touched.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr char kFifo[] = "vornex42cas_02ca.dbf";  // named like a table
constexpr char kHint[] = " (see 'dbfshort --help')\n";

TEST(OddPathsTest, DevicesBlanksAndMissingSharesAreUsageErrorsAsTyped) {
  if (SkipUnlessUnderWine()) return;
  const TemporaryFolder folder;
  WriteFile(folder / kCasTable, "table");
  fs::create_directory(folder / "sub");
  ASSERT_EQ(mkfifo((folder / kFifo).c_str(), 0644), 0);
  const std::string here = ProgramPath(folder.path());
  const std::string device = "' is neither a file nor a folder";
  const struct {
    std::string path;
    std::string report;  // what follows "dbfshort: "
  } cases[] = {
      {"aux", "'aux" + device},
      {"con", "'con" + device},
      {"nul.x", "'nul.x" + device},
      {"NUL.tar.gz", "'NUL.tar.gz" + device},
      {"lpt1 .x", "'lpt1 .x" + device},
      {"com1", "'com1" + device},
      {"conin$", "'conin$" + device},
      {"sub\\prn", "'sub\\prn" + device},
      {here + "\\aux.dbf", "'" + here + "\\aux.dbf" + device},
      {"\\\\.\\aux", "'\\\\.\\aux" + device},
      {"\\\\.\\Z:", "'\\\\.\\Z:" + device},
      {"\\\\?\\Z:", "'\\\\?\\Z:" + device},
      {kFifo, std::string("'") + kFifo + device},
      {"", "no such file or folder ''"},
      // Quotes as typed in bash, which Wine hands over escaped.
      {"\"\"", "no such file or folder '\"\"'"},
      {"\"", "no such file or folder '\"'"},
      {" ", "no such file or folder ' '"},
      {"   ", "no such file or folder '   '"},
      {"\\\\dbfshort-no-server",
       "no such file or folder "
       "'\\\\dbfshort-no-server'"},
      {"\\\\dbfshort-no-server\\share",
       "no such file or folder '\\\\dbfshort-no-server\\share'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.path + "]");
    // The folder named first could be run: the odd PATH stops it all the
    // same.
    const RunResult result = RunDbfshort(folder.path(), {".", c.path});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(WithPlainNewlines(result.err), "dbfshort: " + c.report + kHint);
    EXPECT_EQ(ListFolder(folder.path()),
              (std::vector<std::string>{"sub", kCasTable, kFifo}));
    EXPECT_TRUE(fs::is_empty(folder / "sub"));
  }
}

}  // namespace
}  // namespace dbfshort
