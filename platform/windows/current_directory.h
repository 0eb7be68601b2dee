#ifndef DBFSHORT_PLATFORM_WINDOWS_CURRENT_DIRECTORY_H_
#define DBFSHORT_PLATFORM_WINDOWS_CURRENT_DIRECTORY_H_

// The process's current directory, which the program never changes: what
// a relative path starts from.

#include <optional>
#include <string>

namespace dbfshort::windows_layer {

// The process's current directory; nothing when the system cannot read it,
// with the thread's last error.
std::optional<std::wstring> ReadCurrentDirectory();

// The current directory as first read, for the whole run; empty when it
// cannot be read.
const std::u16string& RunCurrentDirectory();

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_CURRENT_DIRECTORY_H_
