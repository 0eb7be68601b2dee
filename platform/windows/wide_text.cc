// Text between UTF-8 and the system's wide characters.

#include "platform/windows/wide_text.h"

#include <windows.h>

#include <optional>

#include "platform/utf16_text.h"

namespace dbfshort::windows_layer {

// Converts between UTF-8 and wide text by way of char16_t strings, and upper-cases names by rules
// that don't vary with the user's locale.
std::string Utf8FromWide(std::wstring_view text) {
  const std::u16string units(text.begin(), text.end());
  return Utf8FromUtf16(units);
}

std::wstring ShownWide(const std::string& text) {
  const std::optional<std::u16string> units = Utf16FromUtf8(text);
  if (units) return std::wstring(units->begin(), units->end());
  // Invalid UTF-8 is widened byte by byte, which keeps its ASCII part readable.
  return std::wstring(text.begin(), text.end());
}

std::wstring UpperCase(const std::wstring& name) {
  std::wstring upper(name.size(), L'\0');
  // LCMapStringEx rejects a zero length, so an empty name returns early; a failed mapping gives
  // the name back unchanged.
  if (name.empty() ||
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(),
                    static_cast<int>(name.size()), upper.data(),
                    static_cast<int>(upper.size()), nullptr, nullptr,
                    0) != static_cast<int>(name.size())) {
    return name;
  }
  return upper;
}

}  // namespace dbfshort::windows_layer
