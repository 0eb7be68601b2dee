// A Win32 error as a report says it.

#include "platform/windows/error_text.h"

#include <cstdio>

#include "platform/file_system.h"
#include "platform/windows/attributes.h"
#include "platform/windows/copy_to_end.h"
#include "platform/windows/error_rules.h"
#include "platform/windows/wide_text.h"

namespace dbfshort::windows_layer {

// The plain-C++ rules name the system's codes and bits by value.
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
              kErrorCantResolveFilename == ERROR_CANT_RESOLVE_FILENAME &&
              kErrorDiskFull == ERROR_DISK_FULL &&
              kErrorHandleDiskFull == ERROR_HANDLE_DISK_FULL);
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

}  // namespace

std::string SystemMessage(DWORD error) {
  if (const char* own = OwnErrorText(error)) return own;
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

}  // namespace dbfshort::windows_layer
