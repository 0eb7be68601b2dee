// The name of a run's work folder.

#include "platform/windows/work_folder_name.h"

#include "platform/utf16_text.h"

namespace dbfshort::windows_layer {
namespace {

constexpr std::u16string_view kPrefix = u".dbf";
constexpr std::u16string_view kSuffix = u".tmp";

bool IsMarkCharacter(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
         (c >= u'A' && c <= u'Z');
}

}  // namespace

std::u16string WorkFolderName(std::u16string_view mark) {
  std::u16string name(kPrefix);
  name += mark;
  name += kSuffix;
  return name;
}

bool IsWorkFolderName(std::u16string_view name) {
  if (name.size() != kPrefix.size() + kRunMarkLength + kSuffix.size()) {
    return false;
  }
  if (!SameLettersAsciiFolded(name.substr(0, kPrefix.size()), kPrefix) ||
      !SameLettersAsciiFolded(name.substr(name.size() - kSuffix.size()),
                              kSuffix)) {
    return false;
  }
  for (char16_t c : name.substr(kPrefix.size(), kRunMarkLength)) {
    if (!IsMarkCharacter(c)) return false;
  }
  return true;
}

}  // namespace dbfshort::windows_layer
