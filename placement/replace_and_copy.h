#ifndef DBFSHORT_PLACEMENT_REPLACE_AND_COPY_H_
#define DBFSHORT_PLACEMENT_REPLACE_AND_COPY_H_

#include <string>

#include "platform/file_system.h"

namespace dbfshort {

// Puts a copy of the table `name` (relative to the current directory) at
// `target_path`, first removing whatever file stands there. Throws
// FileSystemError on the first failing operation.
void ReplaceAndCopy(FileSystem& file_system, const std::string& name,
                    const std::string& target_path);

}  // namespace dbfshort

#endif  // DBFSHORT_PLACEMENT_REPLACE_AND_COPY_H_
