#ifndef DBFSHORT_PLATFORM_WINDOWS_LISTING_H_
#define DBFSHORT_PLATFORM_WINDOWS_LISTING_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dbfshort {

// One entry of a folder as its listing gives it.
struct ListedEntry {
  std::wstring name;
  DWORD attributes = 0;  // the entry's own: a link's, not its file's
  // The file it leads to, by its index on the volume; 0 when the file
  // system does not say.
  std::uint64_t file_id = 0;
  // A file, or a link to one; false for folders, links to folders and links
  // that lead nowhere.
  bool is_file = false;
};

// Reads every entry of the open folder `folder` (at the system path
// `system_path`, ending in a separator), "." and ".." aside, with the index
// of each one's file in the same read where the file system gives it. Only
// a link is looked at further. Throws FileSystemError reporting `path`.
std::vector<ListedEntry> ReadFolder(HANDLE folder,
                                    const std::wstring& system_path,
                                    const std::string& path);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_WINDOWS_LISTING_H_
