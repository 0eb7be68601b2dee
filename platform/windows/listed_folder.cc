// A folder of the run as the plan sees it, from one listing.

#include "platform/windows/listed_folder.h"

#include <optional>

#include "platform/path_text.h"
#include "platform/utf16_text.h"
#include "platform/windows/attributes.h"
#include "platform/windows/work_folder_name.h"

namespace dbfshort::windows_layer {

std::vector<File> ListedFolder::Files() {
  std::vector<File> files;
  if (!folder_) return files;
  const std::vector<ListedEntry> entries =
      ReadFolder(folder_.get(), path_, spelling_.identity->volume);
  folder_.reset();
  listings_.NoteListing(spelling_, system_path_, entries);
  for (const ListedEntry& entry : entries) {
    const std::u16string name(entry.name.begin(), entry.name.end());
    // A name that Windows never allows (Wine lists Linux names as they
    // are) is no table: a path made from it would lead somewhere else.
    if (!IsWindowsFileName(name)) continue;
    if (entry.is_file) {
      if (!entry.followed) {
        unfollowed_links_.emplace(Utf8FromUtf16(name), entry);
      }
      files.emplace_back(Utf8FromUtf16(name), *this);
    } else if (IsFolderEntry(entry.attributes, entry.reparse_tag) &&
               !IsWorkFolderName(name)) {
      // A walk down never enters a link to a folder (a symbolic link, a
      // junction, a mount point), so that no loop can form; a cloud
      // placeholder is the folder it shows. A run's work folder, maybe
      // another's that goes away at any moment, holds no table.
      subfolders_.push_back(Utf8FromUtf16(name));
    }
  }
  return files;
}

bool ListedFolder::IsFile(const std::string& name) const {
  if (const auto link = unfollowed_links_.find(name);
      link != unfollowed_links_.end()) {
    ListedEntry entry = link->second;
    LookThroughLink(entry, system_path_);
    if (!entry.is_file) return false;
  }
  const std::optional<std::u16string> units = Utf16FromUtf8(name);
  if (units) {
    listings_.NoteTable(spelling_, {units->begin(), units->end()});
  }
  return true;
}

}  // namespace dbfshort::windows_layer
