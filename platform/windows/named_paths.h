#ifndef DBFSHORT_PLATFORM_WINDOWS_NAMED_PATHS_H_
#define DBFSHORT_PLATFORM_WINDOWS_NAMED_PATHS_H_

// The paths named on the command line: their absolute form, and what
// stands at each.

#include <string>

#include "platform/file_system.h"

namespace dbfshort::windows_layer {

// `path` as the system's own full path of it (GetFullPathNameW: against the
// current directory or the drive's, forward slashes turned into
// backslashes, "." and ".." pieces and repeated separators resolved as
// text, as Windows does for every path it opens), without a trailing
// separator unless it is a drive's root. A path that names a device or
// nothing at all (see MeaningOf) stays as it is.
std::string AbsolutePathName(const std::string& path);

// What stands at `path`, links followed: nothing for text that names no
// entry, something other than a file or folder for a device (see
// MeaningOf); for a file, its name as its folder lists it. Throws
// FileSystemError only when the look itself fails.
PathEntry LookUpPath(const std::string& path);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_NAMED_PATHS_H_
