#ifndef DBFSHORT_PLATFORM_WINDOWS_NAMED_PATHS_H_
#define DBFSHORT_PLATFORM_WINDOWS_NAMED_PATHS_H_

#include <string>

#include "platform/file_system.h"

namespace dbfshort {

// `path` as the system's own full path of it (GetFullPathNameW: against the
// current directory or the drive's, forward slashes turned into
// backslashes, "." and ".." pieces and repeated separators resolved as
// text, as Windows does for every path it opens), without a trailing
// separator unless it is a drive's root.
std::string AbsolutePathName(const std::string& path);

// What stands at `path` (`system_path` in its extended-length form), links
// followed; for a file, its name as its folder lists it. Throws
// FileSystemError only when the look itself fails.
PathEntry LookUpPath(const std::wstring& system_path, const std::string& path);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_WINDOWS_NAMED_PATHS_H_
