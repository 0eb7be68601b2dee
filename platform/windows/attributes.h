#ifndef DBFSHORT_PLATFORM_WINDOWS_ATTRIBUTES_H_
#define DBFSHORT_PLATFORM_WINDOWS_ATTRIBUTES_H_

// What an entry is, by its own attributes (a link's, never its target's)
// and, for a reparse point, its tag: plain C++, so that it is tested on any
// machine.

#include <cstdint>

namespace dbfshort::windows_layer {

// The attribute bits asked about (FILE_ATTRIBUTE_*), by value.
inline constexpr std::uint32_t kReadOnlyAttribute = 0x1;
inline constexpr std::uint32_t kDirectoryAttribute = 0x10;
// The entry carries a reparse tag.
inline constexpr std::uint32_t kReparsePointAttribute = 0x400;

bool IsReadOnly(std::uint32_t attributes);

// A folder, or a link to one, as the entry itself.
bool IsDirectory(std::uint32_t attributes);

bool IsReparsePoint(std::uint32_t attributes);

// A folder with no reparse point of any kind: no move ever replaces it,
// and nothing here removes it.
bool IsPlainFolder(std::uint32_t attributes);

// Whether an entry with `attributes` (and `reparse_tag`, which counts only
// when they hold the reparse-point attribute) is a link, to handle as itself
// and never to walk through: a reparse point whose tag has the name-surrogate
// bit (a symbolic link, a junction, a mount point). Any other reparse point
// (a cloud placeholder, a deduplicated file, an app alias) is the file or
// folder it shows. Tag 0, which no reparse point of Windows carries, is how
// Wine shows a Linux link, or a tag that could not be read: a link.
bool IsLinkEntry(std::uint32_t attributes, std::uint32_t reparse_tag);

// A reparse point that is no link: the file or folder it shows, which the
// filter that owns it (a cloud provider) fills in when it is opened.
bool IsPlaceholder(std::uint32_t attributes, std::uint32_t reparse_tag);

// A folder to walk into: a placeholder counts, a link to a folder never,
// so that no loop can form.
bool IsFolderEntry(std::uint32_t attributes, std::uint32_t reparse_tag);

// A file, or a link to anything: an entry that a copy replaces.
bool IsFileEntry(std::uint32_t attributes, std::uint32_t reparse_tag);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_ATTRIBUTES_H_
