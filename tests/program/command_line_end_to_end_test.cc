// Runs the built program with each kind of command line. Uses nothing but
// the standard library, so it also runs against the Windows build under Wine.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Arguments = std::vector<std::string>;
using Snapshot = std::map<std::string, std::string>;

// A table that shares fAB12an.dbf with kKeyedTable; the walk reaches it
// last.
constexpr char kKeyedLast[] = "vornex42dg1fAB12anzzzzz.dbf";

// One line for each table in walk order, not one for each short name: fAB12an.dbf stands twice,
// and the later line is the copy that remains. The cas.dbf already in the folder does not keep its
// line out.
constexpr char kPlannedCopies[] =
    "coditopo_07ca.dbf -> coditopo.dbf\n"
    "vornex42cas_01ca.dbf -> cas.dbf\n"
    "vornex42dg1fAB12an00001.dbf -> fAB12an.dbf\n"
    "vornex42dg1fAB12anzzzzz.dbf -> fAB12an.dbf\n";

// The build has to define the version as a quoted string, since the three literals are joined at
// compile time.
constexpr char kVersionLine[] = "dbfshort " DBFSHORT_PROJECT_VERSION "\n";

// Maps each name to its bytes, so comparing two snapshots shows files added, removed or changed,
// but not new times or modes. Every entry is read as a file, so the folder must hold no
// subfolders.
Snapshot TakeSnapshot(const fs::path& folder) {
  Snapshot snapshot;
  for (const auto& entry : fs::directory_iterator(folder)) {
    snapshot[entry.path().filename().string()] = ReadFile(entry.path());
  }
  return snapshot;
}

// Each test starts from four tables with three short names between them, a file that is no table,
// and an older cas.dbf. The older file makes an unwanted copy show as changed bytes and not just
// as a new name.
class CommandLineEndToEndTest : public ProgramTest {
 protected:
  CommandLineEndToEndTest() {
    for (const char* name :
         {kCasTable, kCoditopoTable, kKeyedTable, kKeyedLast}) {
      AddTable(folder_, name);
    }
    WriteFile(folder_ / "notes.txt", "notes");
    WriteFile(folder_ / "cas.dbf", "an older cas.dbf");
  }
};

// What a command line should lead to; each value stands for one set of checks on exit status,
// output and error text.
enum class Expect { kHelp, kVersion, kPlannedCopies, kUsageError };

// Help and version win over -n in either order, but a bad argument wins over help, so the whole
// line has to be read before anything is answered. Long options need their full name ("--dry"
// fails), and after "--" even "-n" is a path, here one that does not exist.
TEST_F(CommandLineEndToEndTest, EachOptionAnswersAndLeavesTheFolderAlone) {
  const struct {
    Arguments arguments;
    Expect expect;
  } cases[] = {
      {{"-h"}, Expect::kHelp},
      {{"--help"}, Expect::kHelp},
      {{"-hn"}, Expect::kHelp},
      {{"-n", "--help"}, Expect::kHelp},
      {{"--version"}, Expect::kVersion},
      {{"--version", "-n"}, Expect::kVersion},
      {{"-n"}, Expect::kPlannedCopies},
      {{"--dry-run"}, Expect::kPlannedCopies},
      {{"-n", "-n"}, Expect::kPlannedCopies},
      {{"-n", "--"}, Expect::kPlannedCopies},
      {{"-x"}, Expect::kUsageError},
      {{"--bogus"}, Expect::kUsageError},
      {{"--dry"}, Expect::kUsageError},
      {{"-nx"}, Expect::kUsageError},
      {{"somewhere"}, Expect::kUsageError},
      // Files dropped on the program that are not tables, and paths that
      // lead nowhere: the first bad one stops the line before any change.
      {{"notes.txt"}, Expect::kUsageError},
      {{kCasTable, "notes.txt"}, Expect::kUsageError},
      {{".", "missing.dbf"}, Expect::kUsageError},
      {{"-r", kCasTable, "vornex42dg1fAB12xx00001.dbf"}, Expect::kUsageError},
      {{"-"}, Expect::kUsageError},
      {{""}, Expect::kUsageError},
      {{"-n", "somewhere"}, Expect::kUsageError},
      {{"--help", "--bogus"}, Expect::kUsageError},
      {{"--", "-n"}, Expect::kUsageError},
  };
  // One snapshot serves all the cases, since none of them may change the folder.
  const Snapshot before = TakeSnapshot(folder_);
  for (const auto& c : cases) {
    SCOPED_TRACE(ShownArguments(c.arguments));
    const RunResult result = Run(c.arguments);
    const std::string out = WithPlainNewlines(result.out);
    const std::string err = WithPlainNewlines(result.err);
    switch (c.expect) {
      case Expect::kHelp:
        EXPECT_EQ(result.exit_status, 0);
        // rfind with position 0 can match only at the start, so this asks whether the output
        // begins with the text.
        EXPECT_EQ(out.rfind("Usage: dbfshort", 0), 0u) << out;
        for (const char* option : {"--help", "--version", "--dry-run"}) {
          EXPECT_NE(out.find(option), std::string::npos) << option;
        }
        EXPECT_EQ(err, "");
        break;
      case Expect::kVersion:
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(out, kVersionLine);
        EXPECT_EQ(err, "");
        break;
      case Expect::kPlannedCopies:
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(out, kPlannedCopies);
        EXPECT_EQ(err, "");
        break;
      case Expect::kUsageError:
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err.rfind("dbfshort: ", 0), 0u) << err;
        EXPECT_NE(err.find("'dbfshort --help'"), std::string::npos) << err;
        // The first newline must also be the last character, which makes the report exactly one
        // line. For an empty text both sides would be npos, so it is the prefix check above that
        // catches a missing report.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        break;
    }
    EXPECT_EQ(TakeSnapshot(folder_), before);
  }
}

// /dev/full can be opened, but every write to it fails with ENOSPC. The program therefore has to
// notice failed output, even for text short enough to sit in a buffer until the end, and exit with
// 1, not with the 2 of a usage error.
TEST_F(CommandLineEndToEndTest, OutputThatCannotBeWrittenIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const Snapshot before = TakeSnapshot(folder_);
  for (const Arguments& arguments :
       {Arguments{"--help"}, Arguments{"--version"}, Arguments{"-n"}}) {
    const RunResult result = StartedRun(folder_, arguments, "/dev/full").Wait();
    EXPECT_EQ(result.exit_status, 1) << ShownArguments(arguments);
    const std::string err = WithPlainNewlines(result.err);
    EXPECT_EQ(err.rfind("dbfshort: cannot write 'standard output': ", 0), 0u)
        << ShownArguments(arguments) << ": " << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
  EXPECT_EQ(TakeSnapshot(folder_), before);
}

// The backslashes must come out as they were typed, neither doubled nor turned into slashes, so
// that users recognise their own path.
TEST_F(CommandLineEndToEndTest, AUsageErrorShowsTheArgument) {
  const RunResult result = Run({"C:\\data\\table.dbf"});
  EXPECT_NE(WithPlainNewlines(result.err).find("'C:\\data\\table.dbf'"),
            std::string::npos)
      << result.err;
}

TEST_F(CommandLineEndToEndTest, WithoutArgumentsTheRunMakesTheCopiesSilently) {
  // A lone "--" ends options that are not there: still a plain run.
  for (const Arguments& arguments : {Arguments{}, Arguments{"--"}}) {
    SCOPED_TRACE(ShownArguments(arguments));
    // The copies of the first pass are removed and cas.dbf is made old again; otherwise the second
    // pass could succeed on what the first one left.
    fs::remove(folder_ / "fAB12an.dbf");
    fs::remove(folder_ / "coditopo.dbf");
    WriteFile(folder_ / "cas.dbf", "an older cas.dbf");
    ExpectSilentSuccess(Run(arguments));
    // The whole folder is compared, so a leftover temporary file would fail the test as surely as
    // a missing copy. fAB12an.dbf holds kKeyedLast, the later of its two tables.
    Snapshot expected = {
        {kCasTable, TableContent(kCasTable)},
        {kCoditopoTable, TableContent(kCoditopoTable)},
        {kKeyedTable, TableContent(kKeyedTable)},
        {kKeyedLast, TableContent(kKeyedLast)},
        {"notes.txt", "notes"},
        {"cas.dbf", TableContent(kCasTable)},
        {"coditopo.dbf", TableContent(kCoditopoTable)},
        {"fAB12an.dbf", TableContent(kKeyedLast)},
    };
    EXPECT_EQ(TakeSnapshot(folder_), expected);
  }
}

// The dry run is taken first, on the untouched sample, and its lines are then held against what a
// real run adds to the same folder.
TEST(SampleEndToEndTest, ADryRunListsWhatARunThenMakes) {
  TemporaryFolder folder;
  fs::copy(SampleFolder(), folder.path());
  const Snapshot sample = TakeSnapshot(folder.path());
  const RunResult dry = RunDbfshort(folder.path(), {"--dry-run"});
  ASSERT_EQ(dry.exit_status, 0) << dry.err;
  EXPECT_EQ(TakeSnapshot(folder.path()), sample);

  ASSERT_EQ(RunDbfshort(folder.path()).exit_status, 0);
  Snapshot made = TakeSnapshot(folder.path());
  // Taking away the names that were there before leaves just the files the run made.
  for (const auto& [name, content] : sample) made.erase(name);
  // Every short name listed, and only those, was made; the last line for a
  // short name names the table whose copy it holds.
  std::map<std::string, std::string> listed;
  std::string lines = WithPlainNewlines(dry.out);
  // Each pass takes one line and goes on behind its newline. The assertion on `end` also keeps the
  // loop finite: npos + 1 wraps to 0 and would start over from the first line.
  for (std::size_t start = 0, end; start < lines.size(); start = end + 1) {
    end = lines.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "unterminated line";
    const std::string line = lines.substr(start, end - start);
    const std::size_t arrow = line.find(" -> ");
    ASSERT_NE(arrow, std::string::npos) << line;
    // The 4 is the length of " -> ". In "vornex42cas_01ca.dbf -> cas.dbf" the arrow is at 20, so
    // the short name starts at 24. Assigning lets a later line for the same short name replace the
    // earlier one.
    listed[line.substr(arrow + 4)] = line.substr(0, arrow);
  }
  // Equal sizes, together with each listed name being found below, make the two sets of names the
  // same.
  ASSERT_EQ(listed.size(), made.size()) << dry.out;
  for (const auto& [short_name, long_name] : listed) {
    ASSERT_TRUE(made.count(short_name)) << short_name;
    // at() throws if the plan names a table the sample does not have, which fails the test too.
    EXPECT_EQ(made[short_name], sample.at(long_name)) << short_name;
  }
}

}  // namespace
}  // namespace dbfshort
