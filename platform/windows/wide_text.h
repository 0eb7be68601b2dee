#ifndef DBFSHORT_PLATFORM_WINDOWS_WIDE_TEXT_H_
#define DBFSHORT_PLATFORM_WINDOWS_WIDE_TEXT_H_

// Text between the program's UTF-8 and the system's wide characters, and
// names compared as the system compares them, regardless of case.

#include <string>
#include <string_view>

namespace dbfshort::windows_layer {

std::string Utf8FromWide(std::wstring_view text);

// Text to show the user in a window or a console: UTF-16 of the UTF-8
// `text`. Shown text is built from names the system gave, so it converts;
// any stray byte still leaves a readable, if imperfect, line.
std::wstring ShownWide(const std::string& text);

// `name` in upper case, as file names match regardless of case.
std::wstring UpperCase(const std::wstring& name);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_WIDE_TEXT_H_
