// What an entry is, by its own attributes and reparse tag.

#include "platform/windows/attributes.h"

namespace dbfshort::windows_layer {
namespace {

// The tag's "another named entity" bit (IsReparseTagNameSurrogate).
constexpr std::uint32_t kNameSurrogateBit = 0x20000000;

}  // namespace

bool IsReadOnly(std::uint32_t attributes) {
  return (attributes & kReadOnlyAttribute) != 0;
}

bool IsDirectory(std::uint32_t attributes) {
  return (attributes & kDirectoryAttribute) != 0;
}

bool IsReparsePoint(std::uint32_t attributes) {
  return (attributes & kReparsePointAttribute) != 0;
}

bool IsPlainFolder(std::uint32_t attributes) {
  return IsDirectory(attributes) && !IsReparsePoint(attributes);
}

bool IsLinkEntry(std::uint32_t attributes, std::uint32_t reparse_tag) {
  if (!IsReparsePoint(attributes)) return false;
  return reparse_tag == 0 || (reparse_tag & kNameSurrogateBit) != 0;
}

bool IsPlaceholder(std::uint32_t attributes, std::uint32_t reparse_tag) {
  return IsReparsePoint(attributes) && !IsLinkEntry(attributes, reparse_tag);
}

bool IsFolderEntry(std::uint32_t attributes, std::uint32_t reparse_tag) {
  return IsDirectory(attributes) && !IsLinkEntry(attributes, reparse_tag);
}

bool IsFileEntry(std::uint32_t attributes, std::uint32_t reparse_tag) {
  return !IsDirectory(attributes) || IsLinkEntry(attributes, reparse_tag);
}

}  // namespace dbfshort::windows_layer
