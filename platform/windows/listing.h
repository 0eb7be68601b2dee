#ifndef DBFSHORT_PLATFORM_WINDOWS_LISTING_H_
#define DBFSHORT_PLATFORM_WINDOWS_LISTING_H_

// A folder's listing: each entry with its attributes, reparse tag, id and
// 8.3 alias, read through the folder's handle in as few reads as the file
// system allows.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows/identity.h"

namespace dbfshort::windows_layer {

// One entry of a folder as its listing gives it.
struct ListedEntry {
  std::wstring name;
  DWORD attributes = 0;   // the entry's own: a link's, not its file's
  DWORD reparse_tag = 0;  // with FILE_ATTRIBUTE_REPARSE_POINT
  // The file it leads to; its id is unknown when the file system does not
  // say.
  EntryIdentity file;
  // A file, or a link to one; false for folders, links to folders and links
  // that lead nowhere.
  bool is_file = false;
  // Its 8.3 alias, part of the folder's namespace as its name is (empty
  // where it has none), when the listing told.
  std::wstring short_name;
  bool short_name_known = false;
  // False for a link not followed yet: what it leads to is not known, and
  // it counts as a file until LookThroughLink says.
  bool followed = true;
};

// Reads every entry of the open folder `folder` (on the volume `volume`),
// "." and ".." aside, with the id, reparse tag and 8.3 alias of each one in
// the same read where the file system gives them. Only a reparse point whose
// tag the read did not give is looked at further, through the folder; a
// link is left unfollowed
// (`followed`), for LookThroughLink where it may be a table. Throws
// FileSystemError reporting `path`.
std::vector<ListedEntry> ReadFolder(HANDLE folder, const std::string& path,
                                    std::uint64_t volume);

// Follows the listed link `entry` of the folder at `system_path`: it is a
// file when the file it leads to is one, as in the POSIX build, and not one
// when it leads nowhere. A link the run cannot follow (a server offline, a
// drive without its disk, a kind of link the system will not follow here:
// symbolic links on a share, WSL's) stays a file of unknown identity, so
// that only a table's own open reports why.
void LookThroughLink(ListedEntry& entry, const std::wstring& system_path);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_LISTING_H_
