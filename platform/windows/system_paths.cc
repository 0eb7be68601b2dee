// Paths in the forms the system's calls take them.

#include "platform/windows/system_paths.h"

#include <windows.h>

#include <optional>

#include "platform/path_text.h"
#include "platform/utf16_text.h"
#include "platform/windows/current_directory.h"
#include "platform/windows/error_text.h"

namespace dbfshort::windows_layer {

std::wstring SystemPath(std::string_view path, const std::string& operation,
                        const std::string& report_path) {
  const std::optional<std::u16string> units = Utf16FromUtf8(path);
  if (!units)
    FailWithError(operation, report_path, ERROR_NO_UNICODE_TRANSLATION);
  const std::optional<std::u16string> extended =
      ExtendedLengthPath(*units, RunCurrentDirectory());
  if (!extended) FailWithError(operation, report_path, ERROR_BAD_PATHNAME);
  return std::wstring(extended->begin(), extended->end());
}

std::pair<std::wstring, std::wstring> SplitSystemPath(
    const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L'\\');
  if (separator == std::wstring::npos) return {std::wstring(), path};
  return {path.substr(0, separator + 1), path.substr(separator + 1)};
}

std::wstring NtPath(const std::wstring& system_path) {
  return L"\\??\\" + system_path.substr(4);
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

}  // namespace dbfshort::windows_layer
