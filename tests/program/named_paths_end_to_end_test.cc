// Runs the built program on folders and tables named on the command line,
// and with -r on the folders below them, checking each folder against what a
// plain run started in it makes. Uses nothing but the standard library, so
// it also runs against the Windows build under Wine.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/file_system_probes.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Arguments = std::vector<std::string>;
// Every entry below a folder, by its path relative to it: a file's content,
// or what kind of entry it is.
using Tree = std::map<std::string, std::string>;

char Separator() { return RunsUnderWine() ? '\\' : '/'; }

Tree TakeTree(const fs::path& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink()) {
      tree[name] = "link to " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[name] = "folder";
    } else {
      tree[name] = ReadFile(it->path());
    }
  }
  return tree;
}

// The files directly in `folder` (links and subfolders aside), by name.
Tree FilesIn(const fs::path& folder) {
  Tree files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_symlink() && entry.is_regular_file()) {
      files[entry.path().filename().string()] = ReadFile(entry.path());
    }
  }
  return files;
}

// A folder's tables (one of each form, besides a file that is none), their
// contents naming the folder so that copies can be told apart.
void AddTables(const fs::path& folder) {
  fs::create_directories(folder);
  const std::string tag = folder.filename().string();
  for (const char* name : {kCasTable, kCoditopoTable, kKeyedTable}) {
    AddTable(folder, name, tag + " " + name);
  }
  WriteFile(folder / "notes.txt", tag + " notes");
  WriteFile(folder / "cas.dbf", tag + " an older cas.dbf");
}

// What a plain run started in a folder holding the files `before` leaves.
Tree AfterAPlainRun(const Tree& before) {
  TemporaryFolder twin;
  for (const auto& [name, content] : before) WriteFile(twin / name, content);
  const RunResult result = RunDbfshort(twin.path());
  EXPECT_EQ(result.exit_status, 0) << result.err;
  return FilesIn(twin.path());
}

// The lines of -n and -v for the three tables of `folder`, in walk order.
std::string LinesOfFolder(const std::string& folder) {
  const std::string shown = folder + Separator();
  std::string lines;
  for (const auto& [table, copy] : kTablesOfEachForm) {
    lines += shown + table + " -> " + shown + copy + "\n";
  }
  return lines;
}

// Those of top, top/l1 and top/l1/l2, named `top`.
std::string LinesOfTree(const std::string& top) {
  const std::string l1 = top + Separator() + "l1";
  return LinesOfFolder(top) + LinesOfFolder(l1) +
         LinesOfFolder(l1 + Separator() + "l2");
}

class NamedPathsTest : public ProgramTest {
 protected:
  // `path` as an absolute argument, as the program sees the file system.
  std::string Absolute(const std::string& name) {
    return ProgramPath(folder_ / name);
  }
};

TEST_F(NamedPathsTest, EachFolderNamedGetsWhatAPlainRunThereMakes) {
  const struct {
    Arguments arguments;
    std::vector<std::string> run;  // the folders that get a run
  } cases[] = {
      {{"a"}, {"a"}},
      {{Absolute("a")}, {"a"}},
      {{"a", "b"}, {"a", "b"}},
      {{Absolute("b"), "a"}, {"a", "b"}},
      {{"a", "a"}, {"a"}},
      {{"./a/", std::string("b") + Separator()}, {"a", "b"}},
      {{"--", "c"}, {"c"}},
  };
  const std::vector<std::string> folders = {"a", "b", "c"};
  std::map<std::string, Tree> before;
  std::map<std::string, Tree> after;
  for (const std::string& folder : folders) {
    AddTables(folder_ / folder);
    before[folder] = FilesIn(folder_ / folder);
    after[folder] = AfterAPlainRun(before[folder]);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(ShownArguments(c.arguments));
    for (const std::string& folder : folders) {
      fs::remove_all(folder_ / folder);
      AddTables(folder_ / folder);
    }
    ExpectSilentSuccess(Run(c.arguments));
    for (const std::string& folder : folders) {
      const bool run =
          std::find(c.run.begin(), c.run.end(), folder) != c.run.end();
      EXPECT_EQ(FilesIn(folder_ / folder), run ? after[folder] : before[folder])
          << folder;
    }
  }
}

TEST_F(NamedPathsTest, ATableNamedAloneGetsItsOneCopyBesideIt) {
  AddTables(folder_ / "a");
  AddTables(folder_ / "b");
  const Tree b_before = FilesIn(folder_ / "b");
  const Tree a_after = AfterAPlainRun(FilesIn(folder_ / "a"));
  ExpectSilentSuccess(Run({"a", std::string("b/") + kCoditopoTable}));
  EXPECT_EQ(FilesIn(folder_ / "a"), a_after);
  Tree b_expected = b_before;
  b_expected["coditopo.dbf"] = b_before.at(kCoditopoTable);
  EXPECT_EQ(FilesIn(folder_ / "b"), b_expected);

  // Absolute, and in the folder the run is started in.
  ExpectSilentSuccess(RunDbfshort(
      folder_ / "b", {ProgramPath(folder_ / "b" / kCasTable), kKeyedTable}));
  b_expected["cas.dbf"] = b_before.at(kCasTable);
  b_expected["fAB12an.dbf"] = b_before.at(kKeyedTable);
  EXPECT_EQ(FilesIn(folder_ / "b"), b_expected);
}

// top/{l1/{l2/, up -> ..}, link -> a folder outside, self -> self}.
TEST_F(NamedPathsTest, RecursiveRunsReachEveryFolderBelowButNoLinkToOne) {
  if (!TemporaryFolderTraits().symbolic_links) {
    GTEST_SKIP() << LacksMessage("links");
  }
  const fs::path top = folder_ / "top";
  const fs::path l1 = top / "l1";
  const fs::path l2 = l1 / "l2";
  const fs::path outside = folder_ / "outside";
  for (const fs::path& folder : {top, l1, l2, outside}) AddTables(folder);
  fs::create_directory_symlink("..", l1 / "up");
  fs::create_directory_symlink(outside, top / "link");
  fs::create_directory_symlink("self", top / "self");
  const Tree outside_before = TakeTree(outside);
  std::map<fs::path, Tree> expected;
  for (const fs::path& folder : {top, l1, l2}) {
    expected[folder] = AfterAPlainRun(FilesIn(folder));
  }

  const std::string lines = LinesOfTree("top");
  const RunResult dry = Run({"-rn", "top"});
  EXPECT_EQ(dry.exit_status, 0) << dry.err;
  EXPECT_EQ(WithPlainNewlines(dry.out), lines);

  const RunResult verbose = Run({"--recursive", "--verbose", "top"});
  EXPECT_EQ(verbose.exit_status, 0) << verbose.err;
  EXPECT_EQ(WithPlainNewlines(verbose.out), lines);
  for (const fs::path& folder : {top, l1, l2}) {
    EXPECT_EQ(FilesIn(folder), expected[folder]) << folder;
  }
  EXPECT_EQ(TakeTree(outside), outside_before);

  // Started in the top folder without a PATH: the same copies, the lines
  // naming the current folder ".".
  for (const fs::path& folder : {top, l1, l2}) {
    fs::remove(folder / "cas.dbf");
    fs::remove(folder / "fAB12an.dbf");
  }
  const RunResult here = RunDbfshort(top, {"-rv"});
  EXPECT_EQ(here.exit_status, 0) << here.err;
  EXPECT_EQ(WithPlainNewlines(here.out), LinesOfTree("."));
  for (const fs::path& folder : {top, l1, l2}) {
    EXPECT_EQ(FilesIn(folder), expected[folder]) << folder;
  }
  EXPECT_EQ(TakeTree(outside), outside_before);
}

TEST_F(NamedPathsTest, APathThatCannotBeRunIsAUsageErrorAndTouchesNothing) {
  AddTables(folder_ / "a");
  AddTables(folder_ / "b");
  const struct {
    Arguments arguments;
    std::string named;  // what the report names
  } cases[] = {
      {{"a", "missing"}, "missing"},
      {{"a", "b", "b/notes.txt"}, "b/notes.txt"},
      {{"a", "b/cas.dbf"}, "b/cas.dbf"},
      {{"-r", "a", "b/vornex42dg1fAB12xx00001.dbf"},
       "b/vornex42dg1fAB12xx00001.dbf"},
      {{"-n", "a/notes.txt", "b/readme.txt"}, "a/notes.txt"},
      {{"a", std::string("b/") + kCasTable + "/"},
       std::string("b/") + kCasTable + "/"},
      {{"a", ""}, ""},
      {{"a", " "}, " "},
  };
  WriteFile(folder_ / "b" / "vornex42dg1fAB12xx00001.dbf", "no known form");
  const Tree before = TakeTree(folder_);
  for (const auto& c : cases) {
    SCOPED_TRACE(ShownArguments(c.arguments));
    const RunResult result = Run(c.arguments);
    const std::string err = WithPlainNewlines(result.err);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(err.rfind("dbfshort: ", 0), 0u) << err;
    EXPECT_NE(err.find("'" + c.named + "'"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_EQ(TakeTree(folder_), before);
  }
}

TEST_F(NamedPathsTest, TheFirstFailureEndsTheRunInTheFolderItMeets) {
  for (const char* folder : {"a", "b", "c"}) AddTables(folder_ / folder);
  // In b the walk takes coditopo, then cas (blocked), then the keyed table.
  fs::remove(folder_ / "b" / "cas.dbf");
  fs::create_directory(folder_ / "b" / "cas.dbf");
  const Tree a_after = AfterAPlainRun(FilesIn(folder_ / "a"));
  Tree b_expected = FilesIn(folder_ / "b");
  b_expected["coditopo.dbf"] = b_expected.at(kCoditopoTable);
  const Tree c_before = FilesIn(folder_ / "c");

  const RunResult result = Run({"a", "b", "c"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  const std::string b = Absolute("b") + Separator();
  EXPECT_EQ(WithPlainNewlines(result.err), "dbfshort: cannot copy '" + b +
                                               kCasTable + "' to '" + b +
                                               "cas.dbf': Is a directory\n");
  EXPECT_EQ(FilesIn(folder_ / "a"), a_after);
  EXPECT_EQ(FilesIn(folder_ / "b"), b_expected);
  EXPECT_TRUE(fs::is_empty(folder_ / "b" / "cas.dbf"));
  EXPECT_EQ(FilesIn(folder_ / "c"), c_before);
}

TEST_F(NamedPathsTest, LinesNameBothSidesAsThePathsWereGiven) {
  AddTables(folder_ / "a");
  AddTables(folder_ / "b");
  const std::string a_lines = LinesOfFolder("a");
  const struct {
    Arguments arguments;
    std::string out;
  } cases[] = {
      {{"-n", "a", std::string("b/") + kCasTable},
       a_lines + "b/" + kCasTable + " -> b/cas.dbf\n"},
      {{"-n", Absolute("b")}, LinesOfFolder(Absolute("b"))},
      {{"-v", "a"}, a_lines},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ShownArguments(c.arguments));
    const RunResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(WithPlainNewlines(result.out), c.out);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(ReadFile(folder_ / "a" / "fAB12an.dbf"),
            ReadFile(folder_ / "a" / kKeyedTable));
  EXPECT_FALSE(fs::exists(folder_ / "b" / "fAB12an.dbf"));

  // With neither a PATH nor -r, -v prints the plain run's lines.
  const RunResult plain = RunDbfshort(folder_ / "b", {"-v"});
  EXPECT_EQ(WithPlainNewlines(plain.out),
            std::string(kCoditopoTable) + " -> coditopo.dbf\n" + kCasTable +
                " -> cas.dbf\n" + kKeyedTable + " -> fAB12an.dbf\n");
}

// Under Wine the arguments reach the program through its wide command line:
// its ANSI code page holds none of ł, Ω or 漢.
TEST_F(NamedPathsTest, FolderNamesWithSpacesAndAnyCharactersArriveIntact) {
  const std::vector<std::string> names = {"My Folder", "Dataset ñ ł Ω 漢",
                                          "it's a 'quoted' name",
                                          "漢字 \U0001F600"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    AddTables(folder_ / name);
    const Tree after = AfterAPlainRun(FilesIn(folder_ / name));
    const RunResult dry = Run({"-n", name});
    EXPECT_EQ(dry.exit_status, 0) << dry.err;
    EXPECT_EQ(WithPlainNewlines(dry.out), LinesOfFolder(name));
    ExpectSilentSuccess(Run({Absolute(name)}));
    EXPECT_EQ(FilesIn(folder_ / name), after);
  }
}

}  // namespace
}  // namespace dbfshort
