#include "app/dry_run.h"

#include "platform/printable.h"

namespace dbfshort {
namespace {

std::string Shown(const FolderPlan& folder, const std::string& path,
                  char separator) {
  return Printable(folder.shown + path.substr(LastPieceStart(path, separator)));
}

}  // namespace

std::string CopyLine(const FolderPlan& folder, const PlannedCopy& copy,
                     char separator) {
  std::string line = Shown(folder, copy.name, separator);
  line += " -> ";
  line += Shown(folder, copy.target_path, separator);
  line += '\n';
  return line;
}

std::string PlanListing(const RunPlan& plan, char separator) {
  std::string listing;
  for (const FolderPlan& folder : plan.folders) {
    for (const PlannedCopy& copy : CopiesOf(folder, separator)) {
      listing += CopyLine(folder, copy, separator);
    }
  }
  return listing;
}

}  // namespace dbfshort
