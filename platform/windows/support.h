#ifndef DBFSHORT_PLATFORM_WINDOWS_SUPPORT_H_
#define DBFSHORT_PLATFORM_WINDOWS_SUPPORT_H_

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace dbfshort {

// The system's text for a Win32 error code, as one UTF-8 line without the
// closing period, like the reasons of the POSIX build.
std::string SystemMessage(DWORD error);

[[noreturn]] void FailWithError(const std::string& operation,
                                const std::string& path, DWORD error);

// Throws FileSystemError for `operation` on `path`, with the calling
// thread's last error.
[[noreturn]] void FailWithLastError(const std::string& operation,
                                    const std::string& path);

std::string Utf8FromWide(std::wstring_view text);

// How often a step that a racing run can overtake is tried again (with short
// waits, well under a second in all).
inline constexpr int kRaceAttempts = 64;

// `attributes` with the read-only bit cleared, in the form SetFileAttributesW
// takes (it wants FILE_ATTRIBUTE_NORMAL for none at all).
DWORD WritableAttributes(DWORD attributes);

// `text` for a wide-character call; text with no UTF-16 form fails the
// operation instead.
std::wstring WideOrFail(std::string_view text, const std::string& operation,
                        const std::string& path);

// The attributes of what `path` leads to, through any links; nothing for a
// dangling link or a loop of links. Any other failure fails `operation` on
// `shown_path`.
std::optional<DWORD> AttributesThroughLinks(const std::wstring& path,
                                            const std::string& operation,
                                            const std::string& shown_path);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_WINDOWS_SUPPORT_H_
