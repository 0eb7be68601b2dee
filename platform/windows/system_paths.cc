// Paths in the form the system's calls take them.

#include "platform/windows/system_paths.h"

#include <windows.h>

#include <optional>

#include "platform/path_text.h"
#include "platform/utf16_text.h"
#include "platform/windows/current_directory.h"
#include "platform/windows/error_text.h"

namespace dbfshort::windows_layer {

// Turns a UTF-8 path into UTF-16, then into its extended-length form, resolved against the current
// directory, and fails the operation where either conversion gives nothing.
std::wstring SystemPath(std::string_view path, const std::string& operation,
                        const std::string& report_path) {
  const std::optional<std::u16string> units = Utf16FromUtf8(path);
  // FailWithError must not return: the next step dereferences `units`.
  if (!units)
    FailWithError(operation, report_path, ERROR_NO_UNICODE_TRANSLATION);
  const std::optional<std::u16string> extended =
      ExtendedLengthPath(*units, RunCurrentDirectory());
  if (!extended) FailWithError(operation, report_path, ERROR_BAD_PATHNAME);
  // wchar_t is 16 bits on Windows, so each unit carries over unchanged.
  return std::wstring(extended->begin(), extended->end());
}

}  // namespace dbfshort::windows_layer
