#ifndef DBFSHORT_APP_COMMAND_LINE_H_
#define DBFSHORT_APP_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "platform/progress_view.h"

namespace dbfshort {

enum class Action { kRun, kDryRun, kHelp, kVersion, kUsageError };

struct CommandLine {
  Action action = Action::kRun;
  // For kUsageError: the one-line report, without the program's name.
  std::string usage_error;
  // -r: the folders below each folder of the run too.
  bool recursive = false;
  // -v: a line for each copy once it is placed.
  bool verbose = false;
  // --progress, --no-progress: whether a long run shows how far it is.
  ProgressWanted progress = ProgressWanted::kWhereSeen;
  // The folders and tables to run on, in the order given; none for the
  // current folder. Whether they exist is for the run to check.
  std::vector<std::string> paths;

  bool operator==(const CommandLine&) const = default;
};

// Reads the arguments that follow the program's name:
// - -h/--help, --version, -n/--dry-run, -r/--recursive, -v/--verbose,
//   --progress and --no-progress (the last of the two wins); short options may
//   be grouped (-rv), and repeating one changes nothing;
// - every other word is a PATH, and so is every word after "--", which
//   ends the options; options and PATHs may come in any order;
// - "-" alone is a PATH, as it is no option;
// - long options are matched whole (no abbreviations, no "=value");
// - the first unknown option makes the whole line a usage error, whatever
//   else it holds;
// - otherwise help wins over version, and version over dry run; -v matters
//   only to a run that makes copies.
// Nothing at all, or a lone "--", is a run in the current folder.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The report of a usage error: `problem`, then where to read how the
// program is used.
std::string UsageReport(std::string problem);

// The text -h/--help prints, ending in a newline.
std::string HelpText();

// The text --version prints: "dbfshort <version>" and a newline.
std::string VersionText();

}  // namespace dbfshort

#endif  // DBFSHORT_APP_COMMAND_LINE_H_
