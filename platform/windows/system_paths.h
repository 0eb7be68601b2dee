#ifndef DBFSHORT_PLATFORM_WINDOWS_SYSTEM_PATHS_H_
#define DBFSHORT_PLATFORM_WINDOWS_SYSTEM_PATHS_H_

// Paths in the forms the system's calls take them: a user's UTF-8 path in
// its extended-length form (\\?\C:\...), split into its folder and name, or
// in the form of the system's own calls (\??\C:\...).

#include <string>
#include <string_view>
#include <utility>

namespace dbfshort::windows_layer {

// `path` (UTF-8, as the user knows it) in the form every file call of this
// layer takes: the extended-length form, which has no length limit (see
// ExtendedLengthPath), read from the current directory when relative. A
// path with no such form fails `operation` on `report_path`.
std::wstring SystemPath(std::string_view path, const std::string& operation,
                        const std::string& report_path);

// `path` split at its last separator into its folder (ending in the
// separator) and its name.
std::pair<std::wstring, std::wstring> SplitSystemPath(const std::wstring& path);

// `system_path` (extended-length, \\?\C:\...) as the system's own calls
// take it (\??\C:\...).
std::wstring NtPath(const std::wstring& system_path);

// The folder of `path` (UTF-8, as the user knows it), without the separator
// that ends it unless it is a drive's root; "." for a bare name.
std::string FolderOf(const std::string& path);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_SYSTEM_PATHS_H_
