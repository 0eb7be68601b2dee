#ifndef DBFSHORT_APP_COMMAND_LINE_H_
#define DBFSHORT_APP_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace dbfshort {

enum class Action { kRun, kDryRun, kHelp, kVersion, kUsageError };

struct CommandLine {
  Action action = Action::kRun;
  // For kUsageError: the one-line report, without the program's name.
  std::string usage_error;

  bool operator==(const CommandLine&) const = default;
};

// Reads the arguments that follow the program's name. The program takes
// options only, never a file or folder name:
// - -h/--help, --version and -n/--dry-run; short options may be grouped
//   (-nh), and repeating one changes nothing;
// - "--" ends the options, so any word after it is a stray argument;
// - long options are matched whole (no abbreviations, no "=value");
// - the first argument that is not an option makes the whole line a usage
//   error, whatever else it holds;
// - otherwise help wins over version, and version over dry run.
// Nothing at all, or a lone "--", is a run.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text -h/--help prints, ending in a newline.
std::string HelpText();

// The text --version prints: "dbfshort <version>" and a newline.
std::string VersionText();

}  // namespace dbfshort

#endif  // DBFSHORT_APP_COMMAND_LINE_H_
