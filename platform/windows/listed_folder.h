#ifndef DBFSHORT_PLATFORM_WINDOWS_LISTED_FOLDER_H_
#define DBFSHORT_PLATFORM_WINDOWS_LISTED_FOLDER_H_

// A folder of the run as the plan sees it (Folder): its tables and the
// folders below it, from one listing, which the run's ListingStore keeps.

#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/windows/handles.h"
#include "platform/windows/listing.h"
#include "platform/windows/listing_store.h"

namespace dbfshort::windows_layer {

class ListedFolder : public Folder {
 public:
  // The folder at `path` (`system_path`, ending in a separator, spelled
  // `spelling` in `listings`, its identity noted), open as `folder`; its
  // listing goes to `listings`.
  ListedFolder(std::string path, std::wstring system_path,
               const Spelling& spelling, UniqueHandle folder,
               ListingStore& listings)
      : path_(std::move(path)),
        system_path_(std::move(system_path)),
        spelling_(spelling),
        folder_(std::move(folder)),
        listings_(listings) {}

  std::vector<File> Files() override;

  // Asked only about tables, which the link guard then knows for the
  // run's own: the listing already said each is a file, but for a link,
  // which is followed here, as only a table's link needs to be.
  bool IsFile(const std::string& name) const override;

  std::vector<std::string> SubFolders() override { return subfolders_; }

 private:
  std::string path_;
  std::wstring system_path_;
  const Spelling& spelling_;
  UniqueHandle folder_;
  ListingStore& listings_;
  std::vector<std::string> subfolders_;
  std::map<std::string, ListedEntry> unfollowed_links_;  // by UTF-8 name
};

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_LISTED_FOLDER_H_
