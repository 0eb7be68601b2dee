#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dbfshort {
namespace {

using Arguments = std::vector<std::string>;

constexpr char kHint[] = " (see 'dbfshort --help')";

std::string Stray(const std::string& shown) {
  return "unexpected argument '" + shown +
         "' (dbfshort works on the current folder; see 'dbfshort --help')";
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
      {{"C:\\data\\vornex42cas_01ca.dbf"},
       Action::kUsageError,
       Stray("C:\\data\\vornex42cas_01ca.dbf")},
      {{"."}, Action::kUsageError, Stray(".")},
      {{"-"}, Action::kUsageError, Stray("-")},
      {{""}, Action::kUsageError, Stray("")},
      {{"-n", "somewhere"}, Action::kUsageError, Stray("somewhere")},
      {{"--", "--help"}, Action::kUsageError, Stray("--help")},
      {{"--", "--"}, Action::kUsageError, Stray("--")},
      {{"--help", "--", "x"}, Action::kUsageError, Stray("x")},
      // A report stays on one line whatever the argument holds.
      {{"a\nb"}, Action::kUsageError, Stray("a\\x0Ab")},
      {{"--a\rb"},
       Action::kUsageError,
       "unknown option '--a\\x0Db'" + std::string(kHint)},
      {{"-n\t"},
       Action::kUsageError,
       "unknown option '-\\x09' in '-n\\x09'" + std::string(kHint)},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments)
      shown += "[" + argument + "]";
    const CommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.action, c.action) << shown;
    EXPECT_EQ(parsed.usage_error, c.error) << shown;
  }
}

TEST(HelpTextTest, NamesEveryOptionAndEveryTableCode) {
  const std::string help = HelpText();
  for (const char* part :
       {"-h, --help", "--version", "-n, --dry-run", "vornex42dg1f",
        "vornex42cas_", "coditopo_", "an al ap at pn pl pp tl tt rn rl."}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(help.back(), '\n');
}

}  // namespace
}  // namespace dbfshort
