#include "app/command_line.h"

#include <string_view>

#include "dbfshort_version.h"
#include "platform/printable.h"
#include "rules/short_name_rules.h"

namespace dbfshort {
namespace {

CommandLine UsageError(std::string report) {
  report += " (see 'dbfshort --help')";
  return {Action::kUsageError, std::move(report)};
}

CommandLine UnknownOption(const std::string& option) {
  std::string report = "unknown option '";
  report += Printable(option);
  report += "'";
  return UsageError(std::move(report));
}

CommandLine UnknownLetter(char letter, const std::string& group) {
  std::string report = "unknown option '-";
  report += Printable(std::string(1, letter));
  report += "'";
  if (group.size() > 2) {
    report += " in '";
    report += Printable(group);
    report += "'";
  }
  return UsageError(std::move(report));
}

CommandLine StrayArgument(const std::string& argument) {
  // Most often a file dropped on the program, or a folder meant as its
  // target: say where it works instead.
  std::string report = "unexpected argument '";
  report += Printable(argument);
  report += "' (dbfshort works on the current folder;";
  report += " see 'dbfshort --help')";
  return {Action::kUsageError, std::move(report)};
}

// Actions in the order they win when more than one is asked for.
int Precedence(Action action) {
  switch (action) {
    case Action::kHelp:
      return 3;
    case Action::kVersion:
      return 2;
    case Action::kDryRun:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  Action chosen = Action::kRun;
  const auto ask_for = [&chosen](Action action) {
    if (Precedence(action) > Precedence(chosen)) chosen = action;
  };
  bool options_ended = false;
  for (const std::string& argument : arguments) {
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      return StrayArgument(argument);
    }
    if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help") {
      ask_for(Action::kHelp);
    } else if (argument == "--version") {
      ask_for(Action::kVersion);
    } else if (argument == "--dry-run") {
      ask_for(Action::kDryRun);
    } else if (argument[1] == '-') {
      return UnknownOption(argument);
    } else {
      for (const char letter : std::string_view(argument).substr(1)) {
        if (letter == 'h') {
          ask_for(Action::kHelp);
        } else if (letter == 'n') {
          ask_for(Action::kDryRun);
        } else {
          return UnknownLetter(letter, argument);
        }
      }
    }
  }
  return {chosen, ""};
}

std::string HelpText() {
  std::string codes;
  for (const AcceptedPiece& code : kTableCodes) {
    if (!codes.empty()) codes += ' ';
    codes += code.value;
  }
  std::string text =
      "Usage: dbfshort [OPTION]...\n"
      "Started in a folder with no arguments, puts beside each DBF table a\n"
      "copy under its short name, replacing any file of that name, and prints\n"
      "nothing. The table names it knows (case ignored):\n"
      "  vornex42dg1f + key (4) + code (2) + any 5 + .dbf  ->  f + key + code "
      "+ .dbf\n"
      "  vornex42cas_ + any 2 + ca.dbf                     ->  cas.dbf\n"
      "  coditopo_ + any 2 + ca.dbf                        ->  coditopo.dbf\n"
      "Table codes: ";
  text += codes;
  text +=
      ".\n"
      "\n"
      "Options:\n"
      "  -n, --dry-run  list the copies a run would make, one 'long -> short'\n"
      "                 line each in the order they are made; touch nothing\n"
      "  -h, --help     show this help and exit\n"
      "      --version  show the version and exit\n"
      "\n"
      "Exit status: 0 success, 1 a failed file operation, 2 a usage error.\n";
  return text;
}

std::string VersionText() {
  std::string text = "dbfshort ";
  text += kDbfshortVersion;
  text += '\n';
  return text;
}

}  // namespace dbfshort
