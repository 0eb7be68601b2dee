#ifndef DBFSHORT_APP_FOLDER_LISTING_H_
#define DBFSHORT_APP_FOLDER_LISTING_H_

#include <string>
#include <vector>

#include "placement/replace_and_copy.h"
#include "platform/file_system.h"

namespace dbfshort {

// A table of a folder and its short name: all a plan keeps of a copy until
// it is placed or shown, so that a plan of many folders stays small.
struct TableCopy {
  std::string table;
  std::string short_name;

  bool operator==(const TableCopy&) const = default;
};

// What one listing of a folder gives a run, each part in walk order.
struct FolderListing {
  std::vector<TableCopy> copies;
  std::vector<std::string> subfolders;  // names, only when asked for
};

// Lists `folder` once and finds its tables' copies. Touches nothing; throws
// FileSystemError.
FolderListing ListFolder(FileSystem& file_system, const std::string& folder,
                         bool with_subfolders);

// The copy of the table `name` in `folder` under `short_name`. The target is
// the folder, the separator and the short name joined as plain text (two
// separators in a row at a root, as in a run started there).
PlannedCopy PlanCopy(const std::string& folder, PathStyle style,
                     const std::string& name, const std::string& short_name,
                     bool bare_source);

// The walk order: names ascending by their UTF-8 bytes with a-z folded to
// A-Z, ties broken by the raw bytes. For ASCII names this is the order of an
// NTFS listing, so the same table wins a shared short name everywhere.
bool WalksBefore(const std::string& a, const std::string& b);

}  // namespace dbfshort

#endif  // DBFSHORT_APP_FOLDER_LISTING_H_
