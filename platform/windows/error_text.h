#ifndef DBFSHORT_PLATFORM_WINDOWS_ERROR_TEXT_H_
#define DBFSHORT_PLATFORM_WINDOWS_ERROR_TEXT_H_

// A Win32 error as a report says it: the system's own text for the code,
// thrown as the FileSystemError of an operation on a path.

#include <windows.h>

#include <string>

namespace dbfshort::windows_layer {

// The system's text for a Win32 error code, as one UTF-8 line without the
// closing period, like the reasons of the POSIX build.
std::string SystemMessage(DWORD error);

[[noreturn]] void FailWithError(const std::string& operation,
                                const std::string& path, DWORD error);

// Throws FileSystemError for `operation` on `path`, with the calling
// thread's last error.
[[noreturn]] void FailWithLastError(const std::string& operation,
                                    const std::string& path);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_ERROR_TEXT_H_
