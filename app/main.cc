#include <exception>
#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/dry_run.h"
#include "app/folder_run.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments =
      argc > 1 ? std::vector<std::string>(argv + 1, argv + argc)
               : std::vector<std::string>();
  const dbfshort::CommandLine command_line =
      dbfshort::ParseCommandLine(arguments);
  switch (command_line.action) {
    case dbfshort::Action::kUsageError:
      dbfshort::ReportError("dbfshort: " + command_line.usage_error);
      return kExitUsage;
    case dbfshort::Action::kHelp:
      dbfshort::WriteOutput(dbfshort::HelpText());
      return kExitSuccess;
    case dbfshort::Action::kVersion:
      dbfshort::WriteOutput(dbfshort::VersionText());
      return kExitSuccess;
    case dbfshort::Action::kDryRun:
    case dbfshort::Action::kRun:
      break;
  }
  try {
    const std::unique_ptr<dbfshort::FileSystem> file_system =
        dbfshort::MakeRealFileSystem();
    if (command_line.action == dbfshort::Action::kDryRun) {
      dbfshort::WriteOutput(dbfshort::DryRunListing(*file_system));
    } else {
      dbfshort::RunFolder(*file_system);
    }
  } catch (const std::exception& error) {
    dbfshort::ReportError(std::string("dbfshort: ") + error.what());
    return kExitFailure;
  }
  return kExitSuccess;
}
