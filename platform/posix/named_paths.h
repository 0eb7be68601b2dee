#ifndef DBFSHORT_PLATFORM_POSIX_NAMED_PATHS_H_
#define DBFSHORT_PLATFORM_POSIX_NAMED_PATHS_H_

#include <string>

#include "platform/file_system.h"

namespace dbfshort {

// `path` made absolute against `current_directory` (used only when `path`
// is relative) as plain text: empty and "." pieces go, ".." pieces stay for
// the kernel to resolve, through any link before them, as it does for the
// user's own commands. Nothing on disk is looked at.
std::string AbsolutePathName(const std::string& current_directory,
                             const std::string& path);

// What stands at `path`, links followed; throws FileSystemError only when
// the look itself fails.
PathEntry LookUpPath(const std::string& path);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_POSIX_NAMED_PATHS_H_
