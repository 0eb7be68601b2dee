#include "app/folder_listing.h"

#include <algorithm>

#include "platform/path_text.h"
#include "rules/file_name.h"
#include "rules/short_name_rules.h"

namespace dbfshort {
namespace {

unsigned char FoldToUpper(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 32)
                                      : byte;
}

}  // namespace

bool WalksBefore(const std::string& a, const std::string& b) {
  const auto folded_less = [](char x, char y) {
    return FoldToUpper(x) < FoldToUpper(y);
  };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                   folded_less)) {
    return true;
  }
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                   folded_less)) {
    return false;
  }
  // std::string compares as unsigned char, which is the raw byte order.
  return a < b;
}

PlannedCopy PlanCopy(const std::string& folder, PathStyle style,
                     const std::string& name, const std::string& short_name,
                     bool bare_source) {
  return {bare_source ? name : PathInFolder(folder, style, name),
          folder + Separator(style) + short_name};
}

FolderListing ListFolder(FileSystem& file_system, const std::string& folder,
                         bool with_subfolders) {
  const std::unique_ptr<Folder> listed = file_system.GetFolder(folder);

  // Only tables are sorted: the other entries of a crowded folder never need
  // more than a look at their name.
  std::vector<TableCopy> tables;
  for (const File& file : listed->Files()) {
    // The name first: a look at the entry's type may cost a system call,
    // and the file system takes each entry it is asked about for a table.
    if (!IsDbfTableName(file.Name())) continue;
    std::string short_name = ShortNameFor(file.Name());
    if (!short_name.empty() && file.IsFile()) {
      tables.push_back({file.Name(), std::move(short_name)});
    }
  }
  std::sort(tables.begin(), tables.end(),
            [](const TableCopy& a, const TableCopy& b) {
              return WalksBefore(a.table, b.table);
            });

  FolderListing listing;
  listing.copies = std::move(tables);
  if (with_subfolders) {
    listing.subfolders = listed->SubFolders();
    std::sort(listing.subfolders.begin(), listing.subfolders.end(),
              WalksBefore);
  }
  return listing;
}

}  // namespace dbfshort
