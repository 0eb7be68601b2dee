// A table that reaches a short name through a long chain of links, in a run
// with few open files to spare: following the chain takes no more
// descriptors than a plain look, so the short name at its end is kept; a
// walk that cannot be followed ends the run before anything changes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

struct ChainCase {
  const char* title;
  int depth;          // folders below the run's folder, with -r when > 0
  int links;          // the table itself and the links after it
  const char* limit;  // what prlimit sets
  int inherited;      // descriptors open when the run starts, beyond 0-2
};

const ChainCase kChainCases[] = {
    {"AFlatFolderUnderALimitOf30", 0, 35, "30:30", 0},
    {"TwentyFoldersDownAtTheLimitOf64WithFiveInherited", 20, 39, "64:64", 5},
};

// "link<n>", a link of the chain: no table's name.
std::string LinkName(int n) { return "link" + std::to_string(n); }

class LinkChainTest : public testing::TestWithParam<ChainCase> {};

TEST_P(LinkChainTest, TheShortNameAtTheChainsEndIsKept) {
  const ChainCase& c = GetParam();
  if (SkipUnderWine("a POSIX limit")) return;
  TemporaryFolder sandbox;
  const fs::path top = sandbox / "run";
  fs::path folder = top;
  fs::create_directory(top);
  for (int i = 0; i < c.depth; ++i) {
    folder /= "d";
    fs::create_directory(folder);
    if (i < 14) AddTable(folder, kCasTable);
  }
  // The precious file stands at the short name of a table of the folder;
  // the third table reaches it through the chain.
  const std::string precious = PatternContent(4096, 7);
  WriteFile(folder / kKeyedCopy, precious);
  AddTable(folder, kKeyedTable);
  AddTable(folder, kCoditopoTable);
  fs::create_symlink(kKeyedCopy, folder / LinkName(c.links - 1));
  for (int n = c.links - 2; n >= 1; --n) {
    fs::create_symlink(LinkName(n + 1), folder / LinkName(n));
  }
  fs::create_symlink(LinkName(1), folder / kCasTable);
  ASSERT_EQ(ReadFile(folder / kCasTable), precious);

  std::string prefix = std::string("prlimit --nofile=") + c.limit;
  if (c.inherited > 0) {
    // As a script's log or a make jobserver would be.
    prefix += " sh -c 'exec \"$0\" \"$@\"";
    for (int fd = 3; fd < 3 + c.inherited; ++fd) {
      prefix += ' ' + std::to_string(fd) + "</dev/null";
    }
    prefix += '\'';
  }
  ScopedLauncher limited(sandbox.path(), prefix);
  if (!limited.Works()) GTEST_SKIP() << "prlimit (util-linux) is missing";

  const RunResult result =
      RunDbfshortWithin(top, kRunLimit,
                        c.depth > 0 ? std::vector<std::string>{"-r"}
                                    : std::vector<std::string>{});

  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "dbfshort: cannot delete '" +
                            (folder / kKeyedCopy).string() +
                            "': a file in the folder links to it\n");
  EXPECT_TRUE(ReadFile(folder / kKeyedCopy) == precious) << "precious data";
  EXPECT_TRUE(ReadFile(folder / kCasTable) == precious);
}

INSTANTIATE_TEST_SUITE_P(Chains, LinkChainTest, testing::ValuesIn(kChainCases),
                         [](const testing::TestParamInfo<ChainCase>& info) {
                           return std::string(info.param.title);
                         });

}  // namespace
}  // namespace dbfshort
