#include "app/dry_run.h"

#include "app/folder_run.h"
#include "platform/printable.h"
#include "rules/short_name_rules.h"

namespace dbfshort {

std::string DryRunListing(FileSystem& file_system) {
  std::string listing;
  for (const PlannedCopy& copy : PlanFolderRun(file_system)) {
    listing += Printable(copy.name);
    listing += " -> ";
    listing += Printable(ShortNameFor(copy.name));
    listing += '\n';
  }
  return listing;
}

}  // namespace dbfshort
