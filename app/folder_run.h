#ifndef DBFSHORT_APP_FOLDER_RUN_H_
#define DBFSHORT_APP_FOLDER_RUN_H_

#include <string>
#include <vector>

#include "placement/replace_and_copy.h"
#include "platform/file_system.h"

namespace dbfshort {

// Reads the current directory once and lists the copies a run makes there,
// in walk order. Touches nothing.
std::vector<PlannedCopy> PlanFolderRun(FileSystem& file_system);

// Makes every planned copy in the current directory, in walk order. Throws
// FileSystemError on the first failing operation; copies made before it stay.
// Every copy and name is on stable storage when it returns.
void RunFolder(FileSystem& file_system);

// The walk order: names ascending by their UTF-8 bytes with a-z folded to
// A-Z, ties broken by the raw bytes. For ASCII names this is the order of an
// NTFS listing, so the same table wins a shared short name everywhere.
bool WalksBefore(const std::string& a, const std::string& b);

}  // namespace dbfshort

#endif  // DBFSHORT_APP_FOLDER_RUN_H_
