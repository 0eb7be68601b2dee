#include "platform/windows/work_folder_name.h"

namespace dbfshort {
namespace {

char16_t LowerCase(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameLetters(std::u16string_view text, std::u16string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (LowerCase(text[i]) != lower[i]) return false;
  }
  return true;
}

bool IsMarkCharacter(char16_t c) {
  c = LowerCase(c);
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z');
}

}  // namespace

bool IsWorkFolderName(std::u16string_view name) {
  constexpr std::u16string_view kPrefix = u".dbf";
  constexpr std::u16string_view kSuffix = u".tmp";
  constexpr std::size_t kMarkLength = 5;
  if (name.size() != kPrefix.size() + kMarkLength + kSuffix.size()) {
    return false;
  }
  if (!SameLetters(name.substr(0, kPrefix.size()), kPrefix) ||
      !SameLetters(name.substr(name.size() - kSuffix.size()), kSuffix)) {
    return false;
  }
  for (char16_t c : name.substr(kPrefix.size(), kMarkLength)) {
    if (!IsMarkCharacter(c)) return false;
  }
  return true;
}

}  // namespace dbfshort
