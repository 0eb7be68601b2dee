#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/dry_run.h"
#include "app/run_plan.h"
#include "app/run_progress.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/path_text.h"
#include "platform/program_arguments.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A run that makes copies, or with -n only lists them: planned whole first,
// so a PATH that cannot be run touches nothing.
int PlanAndRun(const dbfshort::CommandLine& command_line) {
  const auto file_system = dbfshort::MakeRealFileSystem();
  // Shown from before the plan, which may take long on a big tree.
  dbfshort::RunProgress progress(
      command_line.action == dbfshort::Action::kRun
          ? dbfshort::MakeProgressView(command_line.progress)
          : nullptr);
  const dbfshort::RunPlan plan = dbfshort::PlanRun(
      *file_system, command_line.paths, command_line.recursive);
  if (!plan.usage_error.empty()) {
    progress.End();
    dbfshort::ReportError("dbfshort: " + plan.usage_error);
    return kExitUsage;
  }
  const dbfshort::PathStyle style = file_system->Style();
  if (command_line.action == dbfshort::Action::kDryRun) {
    dbfshort::ShownOutput listing;
    dbfshort::PlanListing(plan, style,
                          [&](const std::string& line) { listing.Add(line); });
    listing.End();
    return kExitSuccess;
  }
  dbfshort::CopyPlaced placed;
  if (command_line.verbose) {
    placed = [style](const dbfshort::FolderPaths& folder,
                     const dbfshort::PlannedCopy& copy) {
      dbfshort::WriteOutput(dbfshort::CopyLine(folder, copy, style));
    };
  }
  dbfshort::PlaceRunShowingProgress(*file_system, plan, placed, progress);
  return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  const dbfshort::CommandLine command_line =
      dbfshort::ParseCommandLine(dbfshort::ProgramArguments(argc, argv));
  if (command_line.action == dbfshort::Action::kUsageError) {
    dbfshort::ReportError("dbfshort: " + command_line.usage_error);
    return kExitUsage;
  }
  try {
    switch (command_line.action) {
      case dbfshort::Action::kHelp:
        dbfshort::ShowOutput(dbfshort::HelpText() + dbfshort::PlatformHelp());
        break;
      case dbfshort::Action::kVersion:
        dbfshort::ShowOutput(dbfshort::VersionText());
        break;
      case dbfshort::Action::kDryRun:
      case dbfshort::Action::kRun:
        return PlanAndRun(command_line);
      case dbfshort::Action::kUsageError:
        break;
    }
  } catch (const dbfshort::RunStopped&) {
    // The user stopped the run and needs no report of it.
    return kExitFailure;
  } catch (const std::bad_alloc&) {
    // Wherever no step of the run said what it was doing.
    dbfshort::ReportError("dbfshort: cannot run: out of memory");
    return kExitFailure;
  } catch (const std::exception& error) {
    dbfshort::ReportError(std::string("dbfshort: ") + error.what());
    return kExitFailure;
  }
  return kExitSuccess;
}
