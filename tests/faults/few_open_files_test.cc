// A run allowed few open files, soft and hard limits alike: the copies it
// makes ahead of their names, and the folders it holds open, are bounded by
// what it has, whatever the shape of the tree, and every table is still
// copied.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The copies a tree should get: each table with its short name beside it.
struct Tree {
  std::vector<std::string> arguments;
  std::vector<fs::path> tables;  // each has NumberedCopy(i) beside it
};

// The tree's next numbered table, in `folder`; every other one with an old
// file at its short name.
void AddNumberedTable(const fs::path& folder, Tree& tree) {
  const int number = static_cast<int>(tree.tables.size());
  tree.tables.push_back(folder / NumberedTable(number % 10000));
  AddTable(folder, NumberedTable(number % 10000), PatternContent(512, number));
  if (number % 2 == 0) WriteFile(folder / NumberedCopy(number % 10000), "old");
}

// "<prefix><number>", a folder's name.
std::string Numbered(const char* prefix, int number) {
  std::string name = prefix;
  name += std::to_string(number);
  return name;
}

fs::path CopyOf(const fs::path& table, int number) {
  return table.parent_path() / NumberedCopy(number % 10000);
}

struct Shape {
  const char* title;
  Tree (*make)(const fs::path& top);
};

const Shape kShapes[] = {
    // More tables than a batch's share of the limit, beside more folders
    // than the limit.
    {"ManyTablesBesideManyFolders",
     [](const fs::path& top) {
       Tree tree{{"-r"}, {}};
       for (int i = 0; i < 2100; ++i) AddNumberedTable(top, tree);
       for (int i = 0; i < 70; ++i)
         fs::create_directory(top / Numbered("s", i));
       return tree;
     }},
    {"ManyFoldersEachWithATable",
     [](const fs::path& top) {
       Tree tree{{"-r"}, {}};
       for (int i = 0; i < 300; ++i) {
         const fs::path folder = top / Numbered("f", i);
         fs::create_directory(folder);
         AddNumberedTable(folder, tree);
       }
       return tree;
     }},
    {"AChainDeeperThanTheLimit",
     [](const fs::path& top) {
       Tree tree{{"-r"}, {}};
       fs::path folder = top;
       for (int i = 0; i < 100; ++i) {
         folder /= "d";
         fs::create_directory(folder);
         AddNumberedTable(folder, tree);
       }
       return tree;
     }},
    // From the bottom of one to the next, the way back up is no longer
    // open.
    {"ChainsSideBySide",
     [](const fs::path& top) {
       Tree tree{{"-r"}, {}};
       for (int chain = 0; chain < 3; ++chain) {
         fs::path folder = top / Numbered("c", chain);
         fs::create_directory(folder);
         for (int i = 0; i < 40; ++i) {
           folder /= "d";
           fs::create_directory(folder);
           AddNumberedTable(folder, tree);
         }
         AddNumberedTable(top / Numbered("c", chain), tree);
       }
       return tree;
     }},
    {"ManyNamedFolders",
     [](const fs::path& top) {
       Tree tree{{}, {}};
       for (int i = 0; i < 100; ++i) {
         const std::string name = Numbered("n", i);
         fs::create_directory(top / name);
         AddNumberedTable(top / name, tree);
         tree.arguments.push_back(name);
       }
       return tree;
     }},
};

// What prlimit sets: soft and hard limits on open files.
const char* const kLimits[] = {"64:64", "256:256", "1024:4096"};

class FewOpenFilesTest
    : public testing::TestWithParam<std::tuple<Shape, const char*>> {};

TEST_P(FewOpenFilesTest, EveryTableIsCopied) {
  const auto& [shape, limit] = GetParam();
  if (SkipUnderWine("a POSIX limit")) return;
  TemporaryFolder sandbox;
  const fs::path top = sandbox / "run";
  fs::create_directory(top);
  const Tree tree = shape.make(top);
  ScopedLauncher limited(sandbox.path(),
                         std::string("prlimit --nofile=") + limit);
  if (!limited.Works()) GTEST_SKIP() << "prlimit (util-linux) is missing";

  const RunResult result = RunDbfshortWithin(top, kRunLimit, tree.arguments);

  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  for (std::size_t i = 0; i < tree.tables.size(); ++i) {
    const fs::path copy = CopyOf(tree.tables[i], static_cast<int>(i));
    ASSERT_TRUE(ReadFile(copy) == ReadFile(tree.tables[i])) << copy;
  }
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(top)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".dbfshort"))
        << "left behind: " << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FewOpenFilesTest,
    testing::Combine(testing::ValuesIn(kShapes), testing::ValuesIn(kLimits)),
    [](const testing::TestParamInfo<std::tuple<Shape, const char*>>& info) {
      std::string limit = std::get<1>(info.param);
      limit[limit.find(':')] = '_';
      return std::string(std::get<0>(info.param).title) + "_" + limit;
    });

}  // namespace
}  // namespace dbfshort
