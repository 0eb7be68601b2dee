#ifndef DBFSHORT_PLATFORM_WINDOWS_SUPPORT_H_
#define DBFSHORT_PLATFORM_WINDOWS_SUPPORT_H_

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/error_rules.h"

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

std::string Utf8FromWide(std::wstring_view text);

// The folder of `path` (UTF-8, as the user knows it), without the separator
// that ends it unless it is a drive's root; "." for a bare name.
std::string FolderOf(const std::string& path);

// Text to show the user in a window or a console: UTF-16 of the UTF-8
// `text`. Shown text is built from names the system gave, so it converts;
// any stray byte still leaves a readable, if imperfect, line.
std::wstring ShownWide(const std::string& text);

// `name` in upper case, as file names match regardless of case.
std::wstring UpperCase(const std::wstring& name);

// The process's current directory; nothing when the system cannot read it,
// with the thread's last error.
std::optional<std::wstring> ReadCurrentDirectory();

// `path` (UTF-8, as the user knows it) in the form every file call of this
// layer takes: the extended-length form, which has no length limit (see
// ExtendedLengthPath), read from the current directory when relative. A
// path with no such form fails `operation` on `report_path`.
std::wstring SystemPath(std::string_view path, const std::string& operation,
                        const std::string& report_path);

// A folder of the run's own inside `folder` (a system path ending in a
// separator) where its files in the making go: `.dbf<mark>.tmp`, the mark
// five letters and digits drawn when the run starts, from its pid and the
// clock, so that a killed run's leftovers never block a later run; the
// `turn`th one there (from 0) has a mark of its own, drawn from the same.
// Ends in a separator.
std::wstring WorkFolderIn(const std::wstring& folder, unsigned turn);

// A fresh path for a temporary in `folder` (a system path ending in a
// separator): in a work folder, a bare number (one to three characters for
// the first 46,656); anywhere else `.dbf<mark>-<number>.tmp`, which no run
// takes for a table. Either way no longer than the shortest table name (17
// characters), so that a copy can be made wherever its table could be.
std::wstring NextTemporaryPath(const std::wstring& folder);

// The same, as a bare name in `folder`.
std::wstring NextTemporaryName(const std::wstring& folder);

// How many names NextTemporaryName has given out in `folder` so far.
unsigned TemporariesGiven(const std::wstring& folder);

// The names NextTemporaryName has given out in `folder` so far.
std::vector<std::wstring> TemporaryNamesGiven(const std::wstring& folder);

// Forgets the numbers given out in `folder`, once its temporaries are gone.
void ForgetTemporaryNumbers(const std::wstring& folder);

// How often a step that a racing run can overtake is tried again, and the
// short wait before the next try (well under a second in all).
inline constexpr int kRaceAttempts = 64;
void WaitBeforeAttempt(int attempt);

// Once the user has asked the run to stop (a progress window's Cancel), no
// step waits any longer for another program: the run ends at the next step
// that would, as the user asked.
void StopWaitingForOthers();
bool StoppedWaitingForOthers();

// Runs `step` (giving 0 or an error) again while it fails because another
// program holds its file, waiting longer each time (BackoffWait), up to
// `budget_ms` in all; gives its last result.
template <typename Step>
DWORD RetryWhileHeld(Step step, std::uint32_t budget_ms = kHeldFileBudgetMs) {
  for (int retry = 0;; ++retry) {
    const DWORD error = step();
    if (!HeldByAnother(error) || StoppedWaitingForOthers()) return error;
    const std::optional<std::uint32_t> wait = BackoffWait(retry, budget_ms);
    if (!wait) return error;
    Sleep(*wait);
  }
}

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

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_SUPPORT_H_
