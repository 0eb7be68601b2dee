#include "platform/windows/work_folder_name.h"

#include "platform/utf16_text.h"

namespace dbfshort {
namespace {

bool IsMarkCharacter(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
         (c >= u'A' && c <= u'Z');
}

}  // namespace

bool IsWorkFolderName(std::u16string_view name) {
  constexpr std::u16string_view kPrefix = u".dbf";
  constexpr std::u16string_view kSuffix = u".tmp";
  constexpr std::size_t kMarkLength = 5;
  if (name.size() != kPrefix.size() + kMarkLength + kSuffix.size()) {
    return false;
  }
  if (!SameLettersAsciiFolded(name.substr(0, kPrefix.size()), kPrefix) ||
      !SameLettersAsciiFolded(name.substr(name.size() - kSuffix.size()),
                              kSuffix)) {
    return false;
  }
  for (char16_t c : name.substr(kPrefix.size(), kMarkLength)) {
    if (!IsMarkCharacter(c)) return false;
  }
  return true;
}

}  // namespace dbfshort
