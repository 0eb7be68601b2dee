#include "platform/windows/support.h"

#include <cstdio>
#include <optional>

#include "platform/file_system.h"
#include "platform/utf16_text.h"

namespace dbfshort {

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
  if (text.empty()) {
    char code[32];
    std::snprintf(code, sizeof code, "error %lu",
                  static_cast<unsigned long>(error));
    return code;
  }
  return Utf8FromWide(text);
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

std::wstring WideOrFail(std::string_view text, const std::string& operation,
                        const std::string& path) {
  const std::optional<std::u16string> units = Utf16FromUtf8(text);
  if (!units) FailWithError(operation, path, ERROR_NO_UNICODE_TRANSLATION);
  return std::wstring(units->begin(), units->end());
}

DWORD WritableAttributes(DWORD attributes) {
  const DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY;
  return writable == 0 ? FILE_ATTRIBUTE_NORMAL : writable;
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
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_CANT_RESOLVE_FILENAME) {
      return std::nullopt;
    }
    FailWithError(operation, shown_path, error);
  }
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(target, &information);
  const DWORD error = GetLastError();
  CloseHandle(target);
  if (!known) FailWithError(operation, shown_path, error);
  return information.dwFileAttributes;
}

}  // namespace dbfshort
