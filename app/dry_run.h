#ifndef DBFSHORT_APP_DRY_RUN_H_
#define DBFSHORT_APP_DRY_RUN_H_

#include <string>

#include "platform/file_system.h"

namespace dbfshort {

// The copies a run in the current directory would make, one
// "<long name> -> <short name>" line each, in walk order; control bytes in a
// name are escaped so every copy keeps to its own line. Touches nothing;
// throws FileSystemError when the folder cannot be read.
std::string DryRunListing(FileSystem& file_system);

}  // namespace dbfshort

#endif  // DBFSHORT_APP_DRY_RUN_H_
