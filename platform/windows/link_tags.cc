#include "platform/windows/link_tags.h"

namespace dbfshort {
namespace {

// The tag's "another named entity" bit (IsReparseTagNameSurrogate).
constexpr std::uint32_t kNameSurrogateBit = 0x20000000;

}  // namespace

bool IsLinkEntry(std::uint32_t attributes, std::uint32_t reparse_tag) {
  if ((attributes & kReparsePointAttribute) == 0) return false;
  return reparse_tag == 0 || (reparse_tag & kNameSurrogateBit) != 0;
}

}  // namespace dbfshort
