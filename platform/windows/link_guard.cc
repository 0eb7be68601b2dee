// The link guard: no delete cuts off a table of the run.

#include "platform/windows/link_guard.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/windows/attributes.h"
#include "platform/windows/handles.h"
#include "platform/windows/wide_text.h"

namespace dbfshort::windows_layer {
namespace {

struct FileLook {
  EntryIdentity identity;
  DWORD links;
  // Its 64-bit index too: a listing of the older class gives that, where
  // the identity is the 128-bit id, so that both are compared like with
  // like.
  FileId index;
};

// The file that `path` leads to, by a look at it.
std::optional<FileLook> LookAt(const std::wstring& path) {
  const UniqueHandle file =
      OpenShared(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  if (!file) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information;
  const std::optional<EntryIdentity> identity = IdentityOf(file.get());
  if (!identity || !GetFileInformationByHandle(file.get(), &information)) {
    return std::nullopt;
  }
  return FileLook{*identity,
                  information.nNumberOfLinks,
                  {(std::uint64_t{information.nFileIndexHigh} << 32) |
                       information.nFileIndexLow,
                   0}};
}

// Whether the listed `entry` is a link itself.
bool IsLink(const KnownEntry& entry) {
  return IsLinkEntry(entry.attributes, entry.reparse_tag);
}

}  // namespace

bool LinkGuard::OneFolder(const FolderKey& one, const FolderKey& other) const {
  if (one == other) return true;
  if (one.identity.file != other.identity.file) return false;
  // Wine gives a drive mapped to a folder a serial of its own: with ids
  // known to be unique, one id is one folder. Without, two mount roots
  // have one id, but hardly the same names with the same ids.
  return (one.spelling == 0 && other.spelling == 0) ||
         listings_.Of(one).listing_print == listings_.Of(other).listing_print;
}

void LinkGuard::LookAtUnknownFiles() {
  for (const Place& place : listings_.TakeUnknownFiles()) {
    const ListingStore::Folder& folder = listings_.Of(*place.folder);
    const KnownEntry& entry = folder.entries.at(*place.name);
    // Only tables count, and a look through another link may meet what
    // the run cannot follow.
    if (entry.placed || !folder.tables.contains(UpperCase(*place.name))) {
      continue;
    }
    const std::optional<FileLook> look = LookAt(folder.spelling + *place.name);
    if (!look) continue;  // gone: it leads nowhere
    if (!look->identity.file.known()) {
      ids_unknown_ = true;  // it matches nothing
      continue;
    }
    listings_.NoteLookedAt(place, look->identity, look->index);
  }
}

bool LinkGuard::Keeps(const KnownFolder& folder, const std::wstring& name) {
  LookAtUnknownFiles();
  const std::wstring path = folder.system_path + name;
  const ListingStore::Folder* listed = folder.listed;
  const KnownEntry* known = nullptr;
  if (listed != nullptr) {
    const auto entry = listed->entries.find(name);
    if (entry != listed->entries.end()) known = &entry->second;
  }
  if (known != nullptr && known->placed) return false;  // a copy of ours
  std::optional<FileLook> own;
  EntryIdentity file;
  if (known != nullptr && known->indexed) {
    file = known->identity;
  } else {
    own = LookAt(path);
    if (!own) return false;
    file = own->identity;
  }
  if (!file.file.known()) {
    ids_unknown_ = true;  // nothing tells what leads here
    return false;
  }
  // The entry itself may be listed under another spelling of its folder, or
  // another case of its name.
  const std::wstring upper_name = UpperCase(name);
  // A file on another volume with the same id may be a link to this one
  // that Wine listed as a plain file: the look below tells. Only tables
  // count: another short name, or any other file, that leads to the same
  // file as this entry loses nothing when this one goes.
  std::vector<Place> others;
  std::vector<FileId> ids{file.file};
  if (own && own->index.known() && own->index != file.file) {
    ids.push_back(own->index);
  }
  for (const FileId& id : ids) {
    const auto [first, last] = listings_.WithId(id);
    for (auto at = first; at != last; ++at) {
      const std::wstring other_name = UpperCase(*at->second.name);
      if (!listings_.Of(*at->second.folder).tables.contains(other_name)) {
        continue;
      }
      const bool listed_before =
          std::any_of(others.begin(), others.end(), [&](const Place& place) {
            return place.folder == at->second.folder &&
                   place.name == at->second.name;
          });
      if (!listed_before && (!OneFolder(*at->second.folder, folder.key) ||
                             other_name != upper_name)) {
        others.push_back(at->second);
      }
    }
  }
  if (others.empty()) return false;
  // A listing may be out of date, and a file with another name keeps its
  // data whichever entry goes: a look settles both.
  if (!own) own = LookAt(path);
  if (!own || own->links > 1) return false;
  if (!own->identity.file.known()) {
    ids_unknown_ = true;
    return false;
  }
  const bool link = known != nullptr && IsLink(*known);
  for (const Place& other : others) {
    const ListingStore::Folder& other_folder = listings_.Of(*other.folder);
    if (link && !IsLink(other_folder.entries.at(*other.name))) {
      continue;  // it is the file itself, which this link only leads to
    }
    const std::optional<FileLook> theirs =
        LookAt(other_folder.spelling + *other.name);
    if (theirs && SameFile(theirs->identity, own->identity)) return true;
  }
  return false;
}

}  // namespace dbfshort::windows_layer
