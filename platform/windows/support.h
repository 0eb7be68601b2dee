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

// `path` (UTF-8, as the user knows it) in the form every file call of this
// layer takes: the extended-length form, which has no length limit (see
// ExtendedLengthPath), read from the current directory when relative. A
// path with no such form fails `operation` on `report_path`.
std::wstring SystemPath(std::string_view path, const std::string& operation,
                        const std::string& report_path);

// What the names of this run's temporaries start with: ".dbfshort-<pid>-"
// and a number drawn when the run starts, since a system may give a later
// process the pid of one that was killed and left its temporaries behind.
const std::wstring& TemporaryPrefix();

// How often a step that a racing run can overtake is tried again, and the
// short wait before the next try (well under a second in all).
inline constexpr int kRaceAttempts = 64;
void WaitBeforeAttempt(int attempt);

// A handle closed when it goes.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Opens `path` for `access` alone, sharing everything; `flags` as for
// CreateFileW. Opening for attributes alone reads no data and keeps no other
// program from anything.
UniqueHandle OpenShared(const std::wstring& path, DWORD access, DWORD flags);

// The attributes of what `path` leads to, through any links; nothing for a
// dangling link or a loop of links. Any other failure fails `operation` on
// `shown_path`.
std::optional<DWORD> AttributesThroughLinks(const std::wstring& path,
                                            const std::string& operation,
                                            const std::string& shown_path);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_WINDOWS_SUPPORT_H_
