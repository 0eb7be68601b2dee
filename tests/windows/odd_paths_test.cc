// PATHs that Windows reads as a device or as nothing at all, given to
// dbfshort.exe under Wine: each is a usage error naming the argument as it
// was typed, and nothing is touched.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr char kCas[] = "vornex42cas_01ca.dbf";
constexpr char kHint[] = " (see 'dbfshort --help')\n";

TEST(OddPathsTest, DevicesBlanksAndMissingSharesAreUsageErrorsAsTyped) {
  if (!RunsUnderWine()) {
    GTEST_SKIP() << "runs only against dbfshort.exe under Wine "
                    "(tests/windows/run-under-wine.sh sets it up)";
  }
  const TemporaryFolder folder;
  WriteFile(folder / kCas, "table");
  fs::create_directory(folder / "sub");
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
      {"", "no such file or folder ''"},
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
              (std::vector<std::string>{"sub", kCas}));
    EXPECT_TRUE(fs::is_empty(folder / "sub"));
  }
}

}  // namespace
}  // namespace dbfshort
