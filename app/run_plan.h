#ifndef DBFSHORT_APP_RUN_PLAN_H_
#define DBFSHORT_APP_RUN_PLAN_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/folder_listing.h"
#include "platform/file_system.h"
#include "platform/path_text.h"

namespace dbfshort {

// The copies a run makes in one folder, in walk order. A folder found below
// another keeps only its name there and where that one is in the plan, so
// that a plan grows with the tree and not with the lengths of its paths: a
// folder's whole paths are made only while it is placed or shown (PathsOf).
struct FolderPlan {
  // `parent` of a folder that was not found below another one: a named
  // folder, a named table's folder or the current directory.
  static constexpr std::size_t kNotBelow = static_cast<std::size_t>(-1);

  // The folder it was found in, as an index into RunPlan::folders.
  std::size_t parent = kNotBelow;
  // Its name in its parent; for a folder not found below, its absolute path.
  std::string name;
  // A folder not found below: what the lines of -n and -v put before each
  // name: nothing in a plain run, else the folder as named on the command
  // line and a separator. A folder found below adds its name and one.
  std::string shown;
  std::vector<TableCopy> copies;
  // The current directory's own run: its tables are opened by bare name.
  bool bare_sources = false;
};

// A folder's whole paths, made for the folder being placed or shown.
struct FolderPaths {
  std::string path;   // the folder's absolute path
  std::string shown;  // what lines put before each name (see FolderPlan)
};

struct RunPlan {
  // A PATH that cannot be run: the one-line report. Nothing is planned then.
  std::string usage_error;
  // In the order they are placed; a deque, so that a plan of many folders
  // grows without a copy of all of them twice its size.
  std::deque<FolderPlan> folders;
};

// The whole paths of the plan's folder `folder` (an index into its folders).
FolderPaths PathsOf(const RunPlan& plan, std::size_t folder, PathStyle style);

// The copies of the plan's folder `folder`, in walk order, with their whole
// paths.
std::vector<PlannedCopy> CopiesOf(const RunPlan& plan, std::size_t folder,
                                  PathStyle style);

// Plans a whole run before anything changes. With no `paths`, the current
// directory's own run; else each PATH in turn: a folder (a link to one is
// entered, as it was named) as if the run were started there, or a table on
// its own. Every PATH is checked first, then every folder is listed (with
// `recursive`, each followed by the folders below it, depth first; links to
// folders found below are never entered), so that the file system knows
// every table of the run before the first one is placed. Throws
// FileSystemError.
RunPlan PlanRun(FileSystem& file_system, const std::vector<std::string>& paths,
                bool recursive);

// Told of each copy once it is in place.
using CopyPlaced = std::function<void(const FolderPaths&, const PlannedCopy&)>;

// Places every folder's copies in the plan's order, telling `placed` (when
// set) of each, in batches that may span folders (PlaceCopies). Copies made
// before a failure stay; later ones are not begun. Throws FileSystemError on
// the first failing operation.
void PlaceRun(FileSystem& file_system, const RunPlan& plan,
              const CopyPlaced& placed);

}  // namespace dbfshort

#endif  // DBFSHORT_APP_RUN_PLAN_H_
