#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dbfshort {
namespace {

using Arguments = std::vector<std::string>;

constexpr char kHint[] = " (see 'dbfshort --help')";

std::string Shown(const Arguments& arguments) {
  std::string shown;
  for (const std::string& argument : arguments) shown += "[" + argument + "]";
  return shown;
}

TEST(ParseCommandLineTest, ChoosesTheActionOrTheFirstError) {
  const struct {
    Arguments arguments;
    Action action;
    std::string error;
  } cases[] = {
      {{}, Action::kRun, ""},
      {{"--"}, Action::kRun, ""},
      {{"-h"}, Action::kHelp, ""},
      {{"--help"}, Action::kHelp, ""},
      {{"--version"}, Action::kVersion, ""},
      {{"-n"}, Action::kDryRun, ""},
      {{"--dry-run"}, Action::kDryRun, ""},
      {{"-n", "-n"}, Action::kDryRun, ""},
      {{"-nn"}, Action::kDryRun, ""},
      {{"-n", "--"}, Action::kDryRun, ""},
      // More than one action: help, then version, then dry run.
      {{"-hn"}, Action::kHelp, ""},
      {{"-nh"}, Action::kHelp, ""},
      {{"--version", "-h"}, Action::kHelp, ""},
      {{"-n", "--version"}, Action::kVersion, ""},
      {{"--version", "--dry-run"}, Action::kVersion, ""},
      // Anything else, wherever it stands, makes the line a usage error.
      {{"-x"}, Action::kUsageError, "unknown option '-x'" + std::string(kHint)},
      {{"-V"}, Action::kUsageError, "unknown option '-V'" + std::string(kHint)},
      {{"-nx"},
       Action::kUsageError,
       "unknown option '-x' in '-nx'" + std::string(kHint)},
      {{"-n-"},
       Action::kUsageError,
       "unknown option '--' in '-n-'" + std::string(kHint)},
      {{"--dry"},
       Action::kUsageError,
       "unknown option '--dry'" + std::string(kHint)},
      {{"--help=yes"},
       Action::kUsageError,
       "unknown option '--help=yes'" + std::string(kHint)},
      {{"---help"},
       Action::kUsageError,
       "unknown option '---help'" + std::string(kHint)},
      {{"-h", "--bogus"},
       Action::kUsageError,
       "unknown option '--bogus'" + std::string(kHint)},
      {{"--bogus", "-x"},
       Action::kUsageError,
       "unknown option '--bogus'" + std::string(kHint)},
      {{"somewhere", "-x"},
       Action::kUsageError,
       "unknown option '-x'" + std::string(kHint)},
      {{"-r", "--bogus", "somewhere"},
       Action::kUsageError,
       "unknown option '--bogus'" + std::string(kHint)},
      {{"--recursive=yes"},
       Action::kUsageError,
       "unknown option '--recursive=yes'" + std::string(kHint)},
      {{"-R"}, Action::kUsageError, "unknown option '-R'" + std::string(kHint)},
      // A report stays on one line whatever the argument holds.
      {{"--a\rb"},
       Action::kUsageError,
       "unknown option '--a\\x0Db'" + std::string(kHint)},
      {{"-n\t"},
       Action::kUsageError,
       "unknown option '-\\x09' in '-n\\x09'" + std::string(kHint)},
  };
  for (const auto& c : cases) {
    const std::string shown = Shown(c.arguments);
    const CommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.action, c.action) << shown;
    EXPECT_EQ(parsed.usage_error, c.error) << shown;
  }
}

TEST(ParseCommandLineTest, TakesEveryOtherWordAsAPathInTheOrderGiven) {
  const struct {
    Arguments arguments;
    Action action;
    Arguments paths;
    bool recursive;
    bool verbose;
  } cases[] = {
      {{"C:\\data\\vornex42cas_01ca.dbf"},
       Action::kRun,
       {"C:\\data\\vornex42cas_01ca.dbf"},
       false,
       false},
      {{"."}, Action::kRun, {"."}, false, false},
      {{"b", "a", "b"}, Action::kRun, {"b", "a", "b"}, false, false},
      // Not an option, so a name: "-" and the empty word (which the run
      // rejects as no such path).
      {{"-"}, Action::kRun, {"-"}, false, false},
      {{""}, Action::kRun, {""}, false, false},
      {{"-n", "somewhere"}, Action::kDryRun, {"somewhere"}, false, false},
      // Options may come after PATHs, until "--".
      {{"a", "-r", "b", "--verbose"}, Action::kRun, {"a", "b"}, true, true},
      {{"--", "--help"}, Action::kRun, {"--help"}, false, false},
      {{"--", "--"}, Action::kRun, {"--"}, false, false},
      {{"-r", "--", "-v"}, Action::kRun, {"-v"}, true, false},
      {{"-rv"}, Action::kRun, {}, true, true},
      {{"-vn", "--recursive", "--recursive"}, Action::kDryRun, {}, true, true},
      {{"--help", "--", "x"}, Action::kHelp, {"x"}, false, false},
      {{"a\nb"}, Action::kRun, {"a\nb"}, false, false},
      {{"D:\\", "\\\\server\\share\\folder", "C:/data/", "My Folder"},
       Action::kRun,
       {"D:\\", "\\\\server\\share\\folder", "C:/data/", "My Folder"},
       false,
       false},
  };
  for (const auto& c : cases) {
    const std::string shown = Shown(c.arguments);
    const CommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.action, c.action) << shown;
    EXPECT_EQ(parsed.usage_error, "") << shown;
    EXPECT_EQ(parsed.paths, c.paths) << shown;
    EXPECT_EQ(parsed.recursive, c.recursive) << shown;
    EXPECT_EQ(parsed.verbose, c.verbose) << shown;
  }
}

TEST(ParseCommandLineTest, TakesTheLastWordOnProgress) {
  const struct {
    Arguments arguments;
    ProgressWanted progress;
  } cases[] = {
      {{}, ProgressWanted::kWhereSeen},
      {{"-v", "a"}, ProgressWanted::kWhereSeen},
      {{"--progress"}, ProgressWanted::kAlways},
      {{"--no-progress"}, ProgressWanted::kNever},
      {{"--progress", "-r", "--no-progress"}, ProgressWanted::kNever},
      {{"--no-progress", "--progress", "a"}, ProgressWanted::kAlways},
      {{"--", "--progress"}, ProgressWanted::kWhereSeen},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseCommandLine(c.arguments).progress, c.progress)
        << Shown(c.arguments);
  }
  EXPECT_EQ(ParseCommandLine({"--progress=yes"}).action, Action::kUsageError);
}

TEST(HelpTextTest, NamesEveryOptionAndEveryTableCode) {
  const std::string help = HelpText();
  for (const char* part :
       {"-h, --help", "--version", "-n, --dry-run", "-r, --recursive",
        "-v, --verbose", "--progress", "--no-progress", "[PATH]...",
        "vornex42dg1f", "vornex42cas_", "coditopo_",
        "an al ap at pn pl pp tl tt rn rl."}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(help.back(), '\n');
}

}  // namespace
}  // namespace dbfshort
