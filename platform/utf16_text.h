#ifndef DBFSHORT_PLATFORM_UTF16_TEXT_H_
#define DBFSHORT_PLATFORM_UTF16_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace dbfshort {

// Windows names are UTF-16 that need not be well formed; the program works on
// UTF-8. A lone surrogate becomes its own three-byte form (as WTF-8 does), so
// that every name the listing gives turns back into exactly itself.
std::string Utf8FromUtf16(std::u16string_view text);

// The inverse: well-formed UTF-8, plus the three-byte forms of lone
// surrogates. Anything else has no UTF-16 form and gives nothing.
std::optional<std::u16string> Utf16FromUtf8(std::string_view text);

// Whether `a` and `b` hold the same letters, a-z and A-Z taken for each
// other: how Windows compares the names of devices and of the run's own
// files, whatever a volume's own case table says of other letters.
bool SameLettersAsciiFolded(std::u16string_view a, std::u16string_view b);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_UTF16_TEXT_H_
