#ifndef DBFSHORT_PLATFORM_WINDOWS_COPY_H_
#define DBFSHORT_PLATFORM_WINDOWS_COPY_H_

#include <string>

namespace dbfshort {

// Copies `source` to `destination` (UTF-8 paths) with the system's own file
// copy, which carries attributes and times, so that the destination only ever
// shows its old state or the complete copy. Throws FileSystemError.
void WindowsCopyFile(const std::string& source, const std::string& destination,
                     bool overwrite);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_WINDOWS_COPY_H_
