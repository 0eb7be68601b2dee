#include "app/dry_run.h"

#include "platform/path_text.h"
#include "platform/printable.h"

namespace dbfshort {
namespace {

std::string Shown(const FolderPlan& folder, const std::string& path,
                  PathStyle style) {
  return Printable(folder.shown + path.substr(LastPieceStart(path, style)));
}

}  // namespace

std::string CopyLine(const FolderPlan& folder, const PlannedCopy& copy,
                     PathStyle style) {
  std::string line = Shown(folder, copy.name, style);
  line += " -> ";
  line += Shown(folder, copy.target_path, style);
  line += '\n';
  return line;
}

std::string PlanListing(const RunPlan& plan, PathStyle style) {
  std::string listing;
  for (const FolderPlan& folder : plan.folders) {
    for (const PlannedCopy& copy : CopiesOf(folder, style)) {
      listing += CopyLine(folder, copy, style);
    }
  }
  return listing;
}

}  // namespace dbfshort
