#include "tests/support/plain_run.h"

#include "app/dry_run.h"
#include "app/run_plan.h"

namespace dbfshort {
namespace {

RunPlan PlanPlainRun(FileSystem& file_system) {
  return PlanRun(file_system, {}, /*recursive=*/false);
}

}  // namespace

std::vector<PlannedCopy> PlanFolderRun(FileSystem& file_system) {
  const RunPlan plan = PlanPlainRun(file_system);
  // A plain run plans the current directory alone.
  return CopiesOf(plan, 0, file_system.Style());
}

void RunFolder(FileSystem& file_system) {
  PlaceRun(file_system, PlanPlainRun(file_system), {});
}

std::string ListingText(const RunPlan& plan, PathStyle style) {
  std::string listing;
  PlanListing(plan, style, [&](const std::string& line) { listing += line; });
  return listing;
}

std::string DryRunListing(FileSystem& file_system) {
  return ListingText(PlanPlainRun(file_system), file_system.Style());
}

}  // namespace dbfshort
