#include "app/run_plan.h"

#include <new>
#include <string>
#include <utility>

#include "app/command_line.h"
#include "placement/replace_and_copy.h"
#include "platform/path_text.h"
#include "platform/printable.h"
#include "rules/file_name.h"
#include "rules/short_name_rules.h"

namespace dbfshort {
namespace {

// The reason a report gives when an allocation failed.
constexpr const char* kOutOfMemory = "out of memory";

// A PATH from the command line, checked.
struct NamedPath {
  std::string argument;  // as the user gave it, for lines and reports
  std::string absolute;
  PathEntry entry;
};

std::string Quoted(const std::string& argument) {
  std::string quoted = "'";
  quoted += Printable(argument);
  quoted += "'";
  return quoted;
}

// The usage error that `path` makes, or nothing when it can be run.
std::string ProblemWith(const NamedPath& path, PathStyle style) {
  switch (path.entry.kind) {
    case PathKind::kMissing:
      return "no such file or folder " + Quoted(path.argument);
    case PathKind::kOther:
      return Quoted(path.argument) + " is neither a file nor a folder";
    case PathKind::kFolder:
      return "";
    case PathKind::kFile:
      break;
  }
  if (NamesAFolder(path.argument, style)) {
    return Quoted(path.argument) + " is not a folder";
  }
  if (!IsDbfTableName(path.entry.name) ||
      ShortNameFor(path.entry.name).empty()) {
    return Quoted(path.argument) + " is not a table that has a short name";
  }
  return "";
}

// Looks at `argument` and says what is wrong with it, if anything.
std::string CheckPath(FileSystem& file_system, const std::string& argument,
                      NamedPath& path) {
  path.argument = argument;
  // An empty word would otherwise be the current directory.
  if (!argument.empty()) {
    path.absolute = file_system.GetAbsolutePathName(argument);
    path.entry = file_system.LookUp(path.absolute);
  }
  std::string problem = ProblemWith(path, file_system.Style());
  // Lines could not tell "E:" or "E:sub" as named from that drive's root or
  // from the process's own current folder.
  if (IsDriveRelative(argument, file_system.Style())) {
    path.argument = path.absolute;  // shown in lines as where it leads
  }
  return problem;
}

// Lists `top` and, with `recursive`, the folders below it, adding each
// with its copies to `folders`: the folder's own tables first, then each
// subfolder in walk order, depth first. The walk keeps the folders on its
// way in a list of its own, so a tree of any depth takes no more of the
// stack than one folder, and the path of only the folder it lists.
void PlanTree(FileSystem& file_system, FolderPlan top, bool recursive,
              std::deque<FolderPlan>& folders) {
  struct Level {
    std::size_t folder;  // where it is in `folders`
    std::size_t path_length;
    std::vector<std::string> subfolders;
    std::size_t next = 0;
  };
  std::vector<Level> way;
  std::string path = top.name;
  const auto plan = [&](FolderPlan folder) {
    FolderListing listing = ListFolder(file_system, path, recursive);
    folder.copies = std::move(listing.copies);
    folder.copies.shrink_to_fit();
    folders.push_back(std::move(folder));
    way.push_back(
        {folders.size() - 1, path.size(), std::move(listing.subfolders)});
    way.back().subfolders.shrink_to_fit();
  };
  const PathStyle style = file_system.Style();
  try {
    plan(std::move(top));
    while (!way.empty()) {
      Level& level = way.back();
      if (level.next == level.subfolders.size()) {
        way.pop_back();
        continue;
      }
      path.resize(level.path_length);
      FolderPlan below;
      below.parent = level.folder;
      below.name = std::move(level.subfolders[level.next++]);
      AppendToPath(path, style, below.name);
      plan(std::move(below));
    }
  } catch (const std::bad_alloc&) {
    way.clear();  // what it held is freed for the report
    throw FileSystemError("plan the folder", path, kOutOfMemory);
  }
}

// The plan of one table named on its own: its copy goes beside it.
FolderPlan PlanNamedTable(FileSystem& file_system, const NamedPath& table) {
  const PathStyle style = file_system.Style();
  // The file system knows which folder paths keep their separator (a root).
  FolderPlan plan;
  plan.name = file_system.GetAbsolutePathName(
      std::string(SplitFolderAndName(table.absolute, style).folder));
  plan.shown = table.argument.substr(0, LastPieceStart(table.argument, style));
  plan.copies.push_back({table.entry.name, ShortNameFor(table.entry.name)});
  return plan;
}

}  // namespace

RunPlan PlanRun(FileSystem& file_system, const std::vector<std::string>& paths,
                bool recursive) {
  RunPlan plan;
  const PathStyle style = file_system.Style();
  if (paths.empty()) {
    FolderPlan here;
    here.name = file_system.CurrentDirectory();
    if (recursive) here.shown = std::string(".") + Separator(style);
    here.bare_sources = true;
    PlanTree(file_system, std::move(here), recursive, plan.folders);
    return plan;
  }

  std::vector<NamedPath> named(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string problem = CheckPath(file_system, paths[i], named[i]);
    if (!problem.empty()) {
      plan.usage_error = UsageReport(std::move(problem));
      return plan;
    }
  }
  for (const NamedPath& path : named) {
    if (path.entry.kind == PathKind::kFile) {
      plan.folders.push_back(PlanNamedTable(file_system, path));
      continue;
    }
    FolderPlan folder;
    folder.name = path.absolute;
    folder.shown = path.argument;
    if (!IsSeparator(folder.shown.back(), style)) {
      folder.shown += Separator(style);
    }
    PlanTree(file_system, std::move(folder), recursive, plan.folders);
  }
  return plan;
}

FolderPaths PathsOf(const RunPlan& plan, std::size_t folder, PathStyle style) {
  std::vector<const FolderPlan*> way;  // from the folder up
  for (std::size_t at = folder; at != FolderPlan::kNotBelow;
       at = plan.folders[at].parent) {
    way.push_back(&plan.folders[at]);
  }
  FolderPaths paths{way.back()->name, way.back()->shown};
  way.pop_back();
  for (auto below = way.rbegin(); below != way.rend(); ++below) {
    AppendToPath(paths.path, style, (*below)->name);
    paths.shown += (*below)->name;
    paths.shown += Separator(style);
  }
  return paths;
}

namespace {

std::vector<PlannedCopy> CopiesIn(const FolderPlan& folder,
                                  const std::string& path, PathStyle style) {
  std::vector<PlannedCopy> copies;
  copies.reserve(folder.copies.size());
  for (const TableCopy& copy : folder.copies) {
    copies.push_back(PlanCopy(path, style, copy.table, copy.short_name,
                              folder.bare_sources));
  }
  return copies;
}

}  // namespace

std::vector<PlannedCopy> CopiesOf(const RunPlan& plan, std::size_t folder,
                                  PathStyle style) {
  return CopiesIn(plan.folders[folder], PathsOf(plan, folder, style).path,
                  style);
}

void PlaceRun(FileSystem& file_system, const RunPlan& plan,
              const CopyPlaced& placed) {
  const PathStyle style = file_system.Style();
  std::size_t next = 0;
  // The paths of each folder whose copies are handed over and not all
  // placed, in order, with how many are left to place.
  std::deque<std::pair<FolderPaths, std::size_t>> handed;
  std::size_t making = FolderPlan::kNotBelow;  // whose copies are being made
  try {
    PlaceCopies(
        file_system,
        [&](FolderCopies& copies) {
          for (; next < plan.folders.size(); ++next) {
            const FolderPlan& folder = plan.folders[next];
            if (folder.copies.empty()) continue;
            making = next;
            FolderPaths paths = PathsOf(plan, next, style);
            copies.copies = CopiesIn(folder, paths.path, style);
            copies.folder = paths.path;
            handed.emplace_back(std::move(paths), copies.copies.size());
            making = FolderPlan::kNotBelow;
            ++next;
            return true;
          }
          return false;
        },
        [&](const PlannedCopy& copy) {
          if (placed) placed(handed.front().first, copy);
          if (--handed.front().second == 0) handed.pop_front();
        });
  } catch (const std::bad_alloc&) {
    // The copies placed before stay, their names flushed (PlaceCopies).
    // The folder whose copies were being made, or else being placed.
    if (making == FolderPlan::kNotBelow && handed.empty()) throw;
    throw FileSystemError("place the copies in",
                          making != FolderPlan::kNotBelow
                              ? PathsOf(plan, making, style).path
                              : handed.front().first.path,
                          kOutOfMemory);
  }
}

}  // namespace dbfshort
