#ifndef DBFSHORT_PLATFORM_WINDOWS_SYSTEM_PATHS_H_
#define DBFSHORT_PLATFORM_WINDOWS_SYSTEM_PATHS_H_

// Paths in the form the system's calls take them: a user's UTF-8 path in
// its extended-length form (\\?\C:\...).

#include <string>
#include <string_view>

namespace dbfshort::windows_layer {

// `path` (UTF-8, as the user knows it) in the form every file call of this
// layer takes: the extended-length form, which has no length limit (see
// ExtendedLengthPath), read from the current directory when relative. A
// path with no such form fails `operation` on `report_path`.
std::wstring SystemPath(std::string_view path, const std::string& operation,
                        const std::string& report_path);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_SYSTEM_PATHS_H_
