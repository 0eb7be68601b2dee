#include "app/dry_run.h"

#include <new>

#include "platform/file_system.h"
#include "platform/path_text.h"
#include "platform/printable.h"

namespace dbfshort {
namespace {

std::string Shown(const FolderPaths& folder, const std::string& path,
                  PathStyle style) {
  return Printable(folder.shown + path.substr(LastPieceStart(path, style)));
}

}  // namespace

std::string CopyLine(const FolderPaths& folder, const PlannedCopy& copy,
                     PathStyle style) {
  std::string line = Shown(folder, copy.source, style);
  line += " -> ";
  line += Shown(folder, copy.target_path, style);
  line += '\n';
  return line;
}

void PlanListing(const RunPlan& plan, PathStyle style,
                 const std::function<void(const std::string&)>& line) {
  for (std::size_t folder = 0; folder < plan.folders.size(); ++folder) {
    if (plan.folders[folder].copies.empty()) continue;
    const FolderPaths paths = PathsOf(plan, folder, style);
    try {
      for (const PlannedCopy& copy : CopiesOf(plan, folder, style)) {
        line(CopyLine(paths, copy, style));
      }
    } catch (const std::bad_alloc&) {
      throw FileSystemError("list the copies in", paths.path, "out of memory");
    }
  }
}

}  // namespace dbfshort
