#include "platform/windows/support.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>

#include "platform/file_system.h"
#include "platform/path_text.h"
#include "platform/utf16_text.h"
#include "platform/windows/attributes.h"
#include "platform/windows/work_folder_name.h"

namespace dbfshort::windows_layer {

static_assert(kErrorInvalidFunction == ERROR_INVALID_FUNCTION &&
              kErrorFileNotFound == ERROR_FILE_NOT_FOUND &&
              kErrorPathNotFound == ERROR_PATH_NOT_FOUND &&
              kErrorAccessDenied == ERROR_ACCESS_DENIED &&
              kErrorInvalidDrive == ERROR_INVALID_DRIVE &&
              kErrorNoMoreFiles == ERROR_NO_MORE_FILES &&
              kErrorNotReady == ERROR_NOT_READY &&
              kErrorSharingViolation == ERROR_SHARING_VIOLATION &&
              kErrorLockViolation == ERROR_LOCK_VIOLATION &&
              kErrorNotSupported == ERROR_NOT_SUPPORTED &&
              kErrorBadNetPath == ERROR_BAD_NETPATH &&
              kErrorBadDevType == ERROR_BAD_DEV_TYPE &&
              kErrorBadNetName == ERROR_BAD_NET_NAME &&
              kErrorInvalidParameter == ERROR_INVALID_PARAMETER &&
              kErrorInvalidName == ERROR_INVALID_NAME &&
              kErrorBadPathname == ERROR_BAD_PATHNAME &&
              kErrorDirectory == ERROR_DIRECTORY &&
              kErrorCantResolveFilename == ERROR_CANT_RESOLVE_FILENAME);
static_assert(kReadOnlyAttribute == FILE_ATTRIBUTE_READONLY &&
              kDirectoryAttribute == FILE_ATTRIBUTE_DIRECTORY &&
              kReparsePointAttribute == FILE_ATTRIBUTE_REPARSE_POINT);

namespace {

// The system's own texts for codes that some systems (Wine among them) keep
// no text for: a report should always say why in words.
const char* KnownText(DWORD error) {
  switch (error) {
    case ERROR_BAD_FILE_TYPE:
      return "The file type being saved or retrieved has been blocked";
    case 433:  // ERROR_NO_SUCH_DEVICE, which not every SDK names
      return "A device which does not exist was specified";
    case ERROR_NOT_A_REPARSE_POINT:
      return "The file or directory is not a reparse point";
    case ERROR_CANT_ACCESS_FILE:
      return "The file cannot be accessed by the system";
    default:
      return nullptr;
  }
}

const std::u16string& CurrentDirectoryText() {
  // The program never changes its current directory; empty when it cannot
  // be read.
  static const std::u16string directory = [] {
    const std::optional<std::wstring> read = ReadCurrentDirectory();
    return read ? std::u16string(read->begin(), read->end()) : std::u16string();
  }();
  return directory;
}

std::wstring Base36(unsigned long long value) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(),
                  L"0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
    value /= 36;
  } while (value != 0);
  return digits;
}

// A mark of this run's: the first (`turn` 0) in the names of its
// temporaries and its first work folder in each folder, each later one in
// the name of a later work folder there. Drawn from what is drawn once.
std::wstring MarkOf(unsigned turn) {
  static const unsigned long long drawn = [] {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<unsigned long long>(now.QuadPart) ^ GetTickCount64() ^
           (std::uint64_t{GetCurrentProcessId()} << 32);
  }();
  // Mixed, so that close pids and instants give unlike marks.
  unsigned long long mixed = (drawn + turn) * 0x9E3779B97F4A7C15ULL;
  mixed ^= mixed >> 29;
  constexpr unsigned long long kMarks = 36ULL * 36 * 36 * 36 * 36;
  std::wstring text = Base36(mixed % kMarks);
  text.insert(text.begin(), kRunMarkLength - text.size(), L'0');
  return text;
}

// This run's mark in the names of its temporaries.
const std::wstring& RunMark() {
  static const std::wstring mark = MarkOf(0);
  return mark;
}

}  // namespace

std::string SystemMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length != 0 && buffer != nullptr) text.assign(buffer, length);
  LocalFree(buffer);
  // The system's texts are sentences: they end in a period and, without the
  // width mask, a line break.
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\r' ||
                           text.back() == L'\n' || text.back() == L'.')) {
    text.pop_back();
  }
  if (!text.empty()) return Utf8FromWide(text);
  if (const char* known = KnownText(error)) return known;
  char code[32];
  std::snprintf(code, sizeof code, "error %lu",
                static_cast<unsigned long>(error));
  return code;
}

void FailWithError(const std::string& operation, const std::string& path,
                   DWORD error) {
  throw FileSystemError(operation, path, SystemMessage(error));
}

void FailWithLastError(const std::string& operation, const std::string& path) {
  FailWithError(operation, path, GetLastError());
}

std::string Utf8FromWide(std::wstring_view text) {
  const std::u16string units(text.begin(), text.end());
  return Utf8FromUtf16(units);
}

std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return ".";
  std::string folder = path.substr(0, separator + 1);
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/') &&
         folder[folder.size() - 2] != ':') {
    folder.pop_back();
  }
  return folder;
}

std::wstring ShownWide(const std::string& text) {
  const std::optional<std::u16string> units = Utf16FromUtf8(text);
  if (units) return std::wstring(units->begin(), units->end());
  return std::wstring(text.begin(), text.end());
}

std::wstring UpperCase(const std::wstring& name) {
  std::wstring upper(name.size(), L'\0');
  if (name.empty() ||
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(),
                    static_cast<int>(name.size()), upper.data(),
                    static_cast<int>(upper.size()), nullptr, nullptr,
                    0) != static_cast<int>(name.size())) {
    return name;
  }
  return upper;
}

std::optional<std::wstring> ReadCurrentDirectory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), &buffer[0]);
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);  // the size asked for, with its terminator
  }
}

std::wstring SystemPath(std::string_view path, const std::string& operation,
                        const std::string& report_path) {
  const std::optional<std::u16string> units = Utf16FromUtf8(path);
  if (!units)
    FailWithError(operation, report_path, ERROR_NO_UNICODE_TRANSLATION);
  const std::optional<std::u16string> extended =
      ExtendedLengthPath(*units, CurrentDirectoryText());
  if (!extended) FailWithError(operation, report_path, ERROR_BAD_PATHNAME);
  return std::wstring(extended->begin(), extended->end());
}

namespace {

// The names of this run's work folders, by turn, each with its separators
// as it ends a work folder's path.
std::vector<std::wstring>& OwnWorkFolderNames() {
  static std::vector<std::wstring> names;
  return names;
}

const std::wstring& OwnWorkFolderName(unsigned turn) {
  std::vector<std::wstring>& names = OwnWorkFolderNames();
  while (names.size() <= turn) {
    const std::wstring mark = MarkOf(static_cast<unsigned>(names.size()));
    const std::u16string units =
        WorkFolderName(std::u16string(mark.begin(), mark.end()));
    names.push_back(L"\\" + std::wstring(units.begin(), units.end()) + L"\\");
  }
  return names[turn];
}

bool IsOwnWorkFolder(const std::wstring& folder) {
  for (const std::wstring& name : OwnWorkFolderNames()) {
    if (folder.ends_with(name)) return true;
  }
  return false;
}

}  // namespace

std::wstring WorkFolderIn(const std::wstring& folder, unsigned turn) {
  return folder + OwnWorkFolderName(turn).substr(1);
}

namespace {

// The next number of a temporary in each folder, from 0, so that a long
// run's numbers stay short.
std::map<std::wstring, unsigned>& NextNumbers() {
  static std::map<std::wstring, unsigned> next_numbers;
  return next_numbers;
}

std::wstring TemporaryPath(const std::wstring& folder, unsigned number) {
  if (IsOwnWorkFolder(folder)) {
    return folder + Base36(number);
  }
  return folder + L".dbf" + RunMark() + L"-" + Base36(number) + L".tmp";
}

}  // namespace

std::wstring NextTemporaryPath(const std::wstring& folder) {
  return TemporaryPath(folder, NextNumbers()[folder]++);
}

std::wstring NextTemporaryName(const std::wstring& folder) {
  return NextTemporaryPath(folder).substr(folder.size());
}

unsigned TemporariesGiven(const std::wstring& folder) {
  const auto given = NextNumbers().find(folder);
  return given == NextNumbers().end() ? 0 : given->second;
}

std::vector<std::wstring> TemporaryNamesGiven(const std::wstring& folder) {
  std::vector<std::wstring> names;
  const auto given = NextNumbers().find(folder);
  if (given == NextNumbers().end()) return names;
  for (unsigned number = 0; number < given->second; ++number) {
    names.push_back(TemporaryPath(folder, number).substr(folder.size()));
  }
  return names;
}

void ForgetTemporaryNumbers(const std::wstring& folder) {
  NextNumbers().erase(folder);
}

namespace {
// Set by the progress thread after the run's own mark of the stop (release),
// so that a step this cuts short finds that mark when it fails (acquire).
std::atomic<bool> stopped_waiting_for_others{false};
}  // namespace

void StopWaitingForOthers() {
  stopped_waiting_for_others.store(true, std::memory_order_release);
}

bool StoppedWaitingForOthers() {
  return stopped_waiting_for_others.load(std::memory_order_acquire);
}

void WaitBeforeAttempt(int attempt) {
  Sleep(static_cast<DWORD>(std::min(attempt, 10)));
}

UniqueHandle OpenShared(const std::wstring& path, DWORD access, DWORD flags) {
  return UniqueHandle(
      CreateFileW(path.c_str(), access,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, flags, nullptr));
}

std::optional<DWORD> AttributesThroughLinks(const std::wstring& path,
                                            const std::string& operation,
                                            const std::string& shown_path) {
  // Opening follows the link; asking for attributes only reads no data.
  const HANDLE target =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (LeadsNowhere(error)) return std::nullopt;
    FailWithError(operation, shown_path, error);
  }
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(target, &information);
  const DWORD error = GetLastError();
  CloseHandle(target);
  if (!known) FailWithError(operation, shown_path, error);
  return information.dwFileAttributes;
}

}  // namespace dbfshort::windows_layer
