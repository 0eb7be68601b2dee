#ifndef DBFSHORT_PLATFORM_WINDOWS_LINK_TAGS_H_
#define DBFSHORT_PLATFORM_WINDOWS_LINK_TAGS_H_

// Which reparse points are links: plain C++, so that it is tested on any
// machine.

#include <cstdint>

namespace dbfshort {

// FILE_ATTRIBUTE_REPARSE_POINT: the entry carries a reparse tag.
inline constexpr std::uint32_t kReparsePointAttribute = 0x400;

// Whether an entry with `attributes` (and `reparse_tag`, which counts only
// when they hold the reparse-point attribute) is a link, to handle as itself
// and never to walk through: a reparse point whose tag has the name-surrogate
// bit (a symbolic link, a junction, a mount point). Any other reparse point
// (a cloud placeholder, a deduplicated file, an app alias) is the file or
// folder it shows. Tag 0, which no reparse point of Windows carries, is how
// Wine shows a Linux link, or a tag that could not be read: a link.
bool IsLinkEntry(std::uint32_t attributes, std::uint32_t reparse_tag);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_WINDOWS_LINK_TAGS_H_
