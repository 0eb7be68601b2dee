#include <exception>
#include <memory>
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
  if (command_line.action == dbfshort::Action::kUsageError) {
    dbfshort::ReportError("dbfshort: " + command_line.usage_error);
    return kExitUsage;
  }
  try {
    switch (command_line.action) {
      case dbfshort::Action::kHelp:
        dbfshort::WriteOutput(dbfshort::HelpText());
        break;
      case dbfshort::Action::kVersion:
        dbfshort::WriteOutput(dbfshort::VersionText());
        break;
      case dbfshort::Action::kDryRun: {
        const auto file_system = dbfshort::MakeRealFileSystem();
        dbfshort::WriteOutput(dbfshort::DryRunListing(*file_system));
        break;
      }
      case dbfshort::Action::kRun: {
        const auto file_system = dbfshort::MakeRealFileSystem();
        dbfshort::RunFolder(*file_system);
        break;
      }
      case dbfshort::Action::kUsageError:
        break;
    }
  } catch (const std::exception& error) {
    dbfshort::ReportError(std::string("dbfshort: ") + error.what());
    return kExitFailure;
  }
  return kExitSuccess;
}
