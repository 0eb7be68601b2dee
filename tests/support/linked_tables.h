#ifndef DBFSHORT_TESTS_SUPPORT_LINKED_TABLES_H_
#define DBFSHORT_TESTS_SUPPORT_LINKED_TABLES_H_

#include <filesystem>

#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"

namespace dbfshort::testing_support {

// A table that is a link to its own short name, directly or on the way to
// its file: deleting the short name would destroy or cut off the table.
struct LinkedTableCase {
  const char* title;
  void (*make)(const std::filesystem::path& folder,
               const std::filesystem::path& outside);
};

// The forms both builds guard against, on every platform.
inline const LinkedTableCase kLinkedToOwnShortName[] = {
    {"ThroughARelativeLink",
     [](const std::filesystem::path& folder, const std::filesystem::path&) {
       WriteFile(folder / "cas.dbf", "the table's only copy");
       std::filesystem::create_symlink("cas.dbf", folder / kCasTable);
     }},
    {"ThroughAnAbsoluteLink",
     [](const std::filesystem::path& folder, const std::filesystem::path&) {
       WriteFile(folder / "cas.dbf", "the table's only copy");
       std::filesystem::create_symlink(folder / "cas.dbf", folder / kCasTable);
     }},
    {"ThroughALinkAtTheShortName",
     [](const std::filesystem::path& folder,
        const std::filesystem::path& outside) {
       std::filesystem::create_symlink(outside / "precious",
                                       folder / "cas.dbf");
       std::filesystem::create_symlink("cas.dbf", folder / kCasTable);
     }},
    {"ByWayOfALinkOutside",
     [](const std::filesystem::path& folder,
        const std::filesystem::path& outside) {
       WriteFile(folder / "cas.dbf", "the table's only copy");
       std::filesystem::create_symlink(folder / "cas.dbf", outside / "back");
       std::filesystem::create_symlink(outside / "back", folder / kCasTable);
     }},
};

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_SUPPORT_LINKED_TABLES_H_
