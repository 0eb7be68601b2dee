#include "platform/windows/link_guard.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/windows/attributes.h"
#include "platform/windows/handles.h"
#include "platform/windows/system_paths.h"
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

// A print of a listing's names and ids, whatever their order.
std::uint64_t ListingPrint(const std::vector<ListedEntry>& entries) {
  std::vector<std::pair<std::wstring, FileId>> listed;
  for (const ListedEntry& entry : entries) {
    listed.emplace_back(entry.name, entry.file.file);
  }
  std::sort(listed.begin(), listed.end());
  std::uint64_t print = 14695981039346656037u;  // FNV-1a
  const auto add = [&](std::uint64_t value) {
    print = (print ^ value) * 1099511628211u;
  };
  for (const auto& [name, id] : listed) {
    for (const wchar_t c : name) add(c);
    add(0x10000);  // the name's end
    add(id.low);
    add(id.high);
  }
  return print;
}

}  // namespace

LinkGuard::Folder* LinkGuard::FolderAt(const std::wstring& folder) {
  const std::optional<FolderKey> key = known_.KeyOf(folder);
  if (!key) return nullptr;
  const auto known = folders_.find(*key);
  return known == folders_.end() ? nullptr : &known->second;
}

void LinkGuard::NoteListing(const std::wstring& folder,
                            const std::vector<ListedEntry>& entries) {
  const std::optional<FolderKey> key = known_.KeyOf(folder);
  if (!key) return;
  auto [known, added] = folders_.try_emplace(*key);
  if (!added) {
    for (const auto& [name, entry] : known->second.entries) {
      Unindex(known->first, name, entry);
    }
    known->second.entries.clear();
    std::erase_if(unknown_files_, [&](const Place& place) {
      return place.folder == &known->first;
    });
  }
  known->second.path = folder;
  known->second.listing_print = ListingPrint(entries);
  for (const ListedEntry& listed : entries) {
    const bool indexed = listed.is_file && listed.file.file.known();
    const Entry entry{listed.file,
                      IsLinkEntry(listed.attributes, listed.reparse_tag),
                      indexed,
                      false,
                      {}};
    const auto [at, inserted] =
        known->second.entries.try_emplace(listed.name, entry);
    if (inserted && indexed) {
      by_file_.emplace(entry.identity.file, Place{&known->first, &at->first});
    } else if (inserted && listed.is_file) {
      unknown_files_.push_back(Place{&known->first, &at->first});
    }
  }
}

void LinkGuard::NoteTable(const std::wstring& folder,
                          const std::wstring& name) {
  if (Folder* listed = FolderAt(folder)) listed->tables.insert(UpperCase(name));
}

void LinkGuard::NotePlaced(const std::wstring& path) {
  const auto [folder, name] = SplitSystemPath(path);
  Folder* known = FolderAt(folder);
  if (known == nullptr) return;
  Entry& entry = known->entries[name];
  Unindex(*known_.KeyOf(folder), name, entry);
  entry = Entry{{}, false, false, true, {}};
}

void LinkGuard::Unindex(const FolderKey& folder, const std::wstring& name,
                        const Entry& entry) {
  if (!entry.indexed) return;
  for (const FileId& id : {entry.identity.file, entry.index}) {
    const auto [first, last] = by_file_.equal_range(id);
    for (auto at = first; at != last; ++at) {
      if (*at->second.folder == folder && *at->second.name == name) {
        by_file_.erase(at);
        break;
      }
    }
  }
}

bool LinkGuard::OneFolder(const FolderKey& one, const FolderKey& other) const {
  if (one == other) return true;
  if (one.identity.file != other.identity.file) return false;
  // Wine gives a drive mapped to a folder a serial of its own: with ids
  // known to be unique, one id is one folder. Without, two mount roots
  // have one id, but hardly the same names with the same ids.
  return (one.spelling.empty() && other.spelling.empty()) ||
         folders_.at(one).listing_print == folders_.at(other).listing_print;
}

void LinkGuard::LookAtUnknownFiles() {
  for (const Place& place : unknown_files_) {
    Folder& folder = folders_.at(*place.folder);
    Entry& entry = folder.entries.at(*place.name);
    // Only tables count, and a look through another link may meet what
    // the run cannot follow.
    if (entry.placed || !folder.tables.contains(UpperCase(*place.name))) {
      continue;
    }
    const std::optional<FileLook> look = LookAt(folder.path + *place.name);
    if (!look) continue;  // gone: it leads nowhere
    if (!look->identity.file.known()) {
      ids_unknown_ = true;  // it matches nothing
      continue;
    }
    entry.identity = look->identity;
    entry.indexed = true;
    by_file_.emplace(entry.identity.file, place);
    if (look->index.known() && look->index != entry.identity.file) {
      entry.index = look->index;
      by_file_.emplace(entry.index, place);
    }
  }
  unknown_files_.clear();
}

bool LinkGuard::Keeps(const std::wstring& path) {
  const auto [folder, name] = SplitSystemPath(path);
  LookAtUnknownFiles();
  const Folder* listed = FolderAt(folder);
  const Entry* known = nullptr;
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
  if (known_.FolderIdentity(folder) == nullptr) {
    if (const std::optional<FileLook> look = LookAt(folder)) {
      known_.NoteFolder(folder, look->identity);
    }
  }
  const std::optional<FolderKey> own_folder = known_.KeyOf(folder);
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
    const auto [first, last] = by_file_.equal_range(id);
    for (auto at = first; at != last; ++at) {
      const std::wstring other_name = UpperCase(*at->second.name);
      if (!folders_.at(*at->second.folder).tables.contains(other_name)) {
        continue;
      }
      const bool listed_before =
          std::any_of(others.begin(), others.end(), [&](const Place& place) {
            return place.folder == at->second.folder &&
                   place.name == at->second.name;
          });
      if (!listed_before &&
          (!own_folder || !OneFolder(*at->second.folder, *own_folder) ||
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
  const bool link = known != nullptr && known->link;
  for (const Place& other : others) {
    const Folder& other_folder = folders_.at(*other.folder);
    if (link && !other_folder.entries.at(*other.name).link) {
      continue;  // it is the file itself, which this link only leads to
    }
    const std::optional<FileLook> theirs =
        LookAt(other_folder.path + *other.name);
    if (theirs && SameFile(theirs->identity, own->identity)) return true;
  }
  return false;
}

}  // namespace dbfshort::windows_layer
