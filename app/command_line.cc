#include "app/command_line.h"

#include <string_view>

#include "dbfshort_version.h"
#include "platform/printable.h"
#include "rules/short_name_rules.h"

namespace dbfshort {
namespace {

CommandLine UsageError(std::string report) {
  CommandLine command_line;
  command_line.action = Action::kUsageError;
  command_line.usage_error = UsageReport(std::move(report));
  return command_line;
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

std::string UsageReport(std::string problem) {
  problem += " (see 'dbfshort --help')";
  return problem;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine parsed;
  const auto ask_for = [&parsed](Action action) {
    if (Precedence(action) > Precedence(parsed.action)) parsed.action = action;
  };
  bool options_ended = false;
  for (const std::string& argument : arguments) {
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      parsed.paths.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help") {
      ask_for(Action::kHelp);
    } else if (argument == "--version") {
      ask_for(Action::kVersion);
    } else if (argument == "--dry-run") {
      ask_for(Action::kDryRun);
    } else if (argument == "--recursive") {
      parsed.recursive = true;
    } else if (argument == "--verbose") {
      parsed.verbose = true;
    } else if (argument == "--progress") {
      parsed.progress = ProgressWanted::kAlways;
    } else if (argument == "--no-progress") {
      parsed.progress = ProgressWanted::kNever;
    } else if (argument[1] == '-') {
      return UnknownOption(argument);
    } else {
      for (const char letter : std::string_view(argument).substr(1)) {
        if (letter == 'h') {
          ask_for(Action::kHelp);
        } else if (letter == 'n') {
          ask_for(Action::kDryRun);
        } else if (letter == 'r') {
          parsed.recursive = true;
        } else if (letter == 'v') {
          parsed.verbose = true;
        } else {
          return UnknownLetter(letter, argument);
        }
      }
    }
  }
  return parsed;
}

std::string HelpText() {
  std::string codes;
  for (const AcceptedPiece& code : kTableCodes) {
    if (!codes.empty()) codes += ' ';
    codes += code.value;
  }
  std::string text =
      "Usage: dbfshort [OPTION]... [PATH]...\n"
      "Puts beside each DBF table a copy under its short name, replacing any\n"
      "file of that name, and prints nothing. With no PATH it works on the\n"
      "current folder. A PATH is a folder, worked on as if started there, or\n"
      "one table, whose copy goes beside it: what a drop on the program\n"
      "gives. Every PATH is checked before anything changes.\n"
      "The table names it knows (case ignored):\n"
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
      "  -n, --dry-run    list the copies a run would make, one 'long -> "
      "short'\n"
      "                   line each in the order they are made; touch nothing\n"
      "  -r, --recursive  also every folder below, depth first after the\n"
      "                   folder's own tables; links to folders are not "
      "entered\n"
      "  -v, --verbose    print each copy's line once the copy is in place\n"
      "      --progress   show how far a run has come once it has gone on\n"
      "                   for a second: a line on standard error, erased at\n"
      "                   the end (by default only where it is a terminal)\n"
      "      --no-progress  never show it\n"
      "  -h, --help       show this help and exit\n"
      "      --version    show the version and exit\n"
      "With a PATH or -r, each side of a line is a path: the folder as named\n"
      "(or reached below it), a separator and the name.\n"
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
