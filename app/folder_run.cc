#include "app/folder_run.h"

#include <algorithm>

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

std::vector<PlannedCopy> PlanFolderRun(FileSystem& file_system) {
  const std::string working_folder = file_system.CurrentDirectory();
  const std::unique_ptr<Folder> folder = file_system.GetFolder(working_folder);

  // Only tables are sorted: the other entries of a crowded folder never need
  // more than a look at their name.
  std::vector<std::string> tables;
  for (const File& file : folder->Files()) {
    // The name first: a look at the entry's type may cost a system call.
    if (IsDbfTableName(file.Name()) && file.IsFile()) {
      tables.push_back(file.Name());
    }
  }
  std::sort(tables.begin(), tables.end(), WalksBefore);

  std::vector<PlannedCopy> copies;
  for (std::string& name : tables) {
    const std::string short_name = ShortNameFor(name);
    if (short_name.empty()) continue;
    std::string target_path =
        working_folder + file_system.PathSeparator() + short_name;
    copies.push_back({std::move(name), std::move(target_path)});
  }
  return copies;
}

void RunFolder(FileSystem& file_system) {
  PlaceCopies(file_system, PlanFolderRun(file_system));
}

}  // namespace dbfshort
