#include "platform/windows/known_entries.h"

#include <algorithm>
#include <utility>

#include "platform/windows/attributes.h"
#include "platform/windows/support.h"

namespace dbfshort {
namespace {

struct FileLook {
  EntryIdentity identity;
  DWORD links;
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
  return FileLook{*identity, information.nNumberOfLinks};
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

// `name` in upper case, as file names match regardless of case.
std::wstring UpperCase(const std::wstring& name) {
  std::wstring upper(name.size(), L'\0');
  if (name.empty() ||
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(),
                    static_cast<int>(name.size()), upper.data(),
                    static_cast<int>(upper.size()), nullptr, nullptr,
                    0) != static_cast<int>(name.size())) {
    return name;
  }
  return upper;
}

}  // namespace

std::pair<std::wstring, std::wstring> SplitSystemPath(
    const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L'\\');
  if (separator == std::wstring::npos) return {std::wstring(), path};
  return {path.substr(0, separator + 1), path.substr(separator + 1)};
}

void KnownEntries::NoteFolder(const std::wstring& folder,
                              const EntryIdentity& identity) {
  spellings_.insert_or_assign(folder, identity);
}

const EntryIdentity* KnownEntries::FolderIdentity(
    const std::wstring& folder) const {
  const auto spelling = spellings_.find(folder);
  return spelling == spellings_.end() ? nullptr : &spelling->second;
}

std::optional<KnownEntries::FolderKey> KnownEntries::KeyOf(
    const std::wstring& folder) const {
  const EntryIdentity* identity = FolderIdentity(folder);
  if (identity == nullptr) return std::nullopt;
  if (identity->surely_unique()) return FolderKey{*identity, {}};
  return FolderKey{*identity, folder};
}

KnownEntries::Folder* KnownEntries::FolderAt(const std::wstring& folder) {
  const std::optional<FolderKey> key = KeyOf(folder);
  if (!key) return nullptr;
  const auto known = folders_.find(*key);
  return known == folders_.end() ? nullptr : &known->second;
}

const KnownEntries::Folder* KnownEntries::FolderAt(
    const std::wstring& folder) const {
  return const_cast<KnownEntries*>(this)->FolderAt(folder);
}

void KnownEntries::NoteListing(const std::wstring& folder,
                               const std::vector<ListedEntry>& entries) {
  const std::optional<FolderKey> key = KeyOf(folder);
  if (!key) return;
  auto [known, added] = folders_.try_emplace(*key);
  if (!added) {
    for (const auto& [name, entry] : known->second.entries) {
      Unindex(known->first, name, entry);
    }
    known->second.entries.clear();
    known->second.names_in_any_case.clear();
    std::erase_if(unknown_files_, [&](const Place& place) {
      return place.folder == &known->first;
    });
  }
  known->second.path = folder;
  known->second.listing_print = ListingPrint(entries);
  for (const ListedEntry& listed : entries) {
    const bool indexed = listed.is_file && listed.file.file.known();
    const KnownEntry entry{listed.attributes, listed.reparse_tag, listed.file,
                           indexed, false};
    known->second.names_in_any_case.insert(UpperCase(listed.name));
    const auto [at, inserted] =
        known->second.entries.try_emplace(listed.name, entry);
    if (inserted && indexed) {
      by_file_.emplace(entry.identity.file, Place{&known->first, &at->first});
    } else if (inserted && listed.is_file) {
      unknown_files_.push_back(Place{&known->first, &at->first});
    }
  }
}

std::optional<EntryIdentity> KnownEntries::ListedSubFolder(
    const std::wstring& folder) const {
  if (folder.size() < 2) return std::nullopt;
  const auto [parent, name] =
      SplitSystemPath(folder.substr(0, folder.size() - 1));
  const KnownEntry* entry = Find(parent + name);
  if (entry == nullptr ||
      !IsFolderEntry(entry->attributes, entry->reparse_tag)) {
    return std::nullopt;
  }
  return entry->identity;
}

const KnownEntry* KnownEntries::Find(const std::wstring& path) const {
  const auto [folder, name] = SplitSystemPath(path);
  const Folder* known = FolderAt(folder);
  if (known == nullptr) return nullptr;
  const auto entry = known->entries.find(name);
  return entry == known->entries.end() ? nullptr : &entry->second;
}

bool KnownEntries::SurelyAbsent(const std::wstring& path) const {
  const auto [folder, name] = SplitSystemPath(path);
  const Folder* known = FolderAt(folder);
  return known != nullptr &&
         known->names_in_any_case.count(UpperCase(name)) == 0;
}

void KnownEntries::NotePlaced(const std::wstring& path, DWORD attributes) {
  const auto [folder, name] = SplitSystemPath(path);
  Folder* known = FolderAt(folder);
  if (known == nullptr) return;
  known->names_in_any_case.insert(UpperCase(name));
  KnownEntry& entry = known->entries[name];
  Unindex(*KeyOf(folder), name, entry);
  entry = KnownEntry{attributes, 0, {}, false, true};
}

void KnownEntries::Unindex(const FolderKey& folder, const std::wstring& name,
                           const KnownEntry& entry) {
  if (!entry.indexed) return;
  const auto [first, last] = by_file_.equal_range(entry.identity.file);
  for (auto at = first; at != last; ++at) {
    if (*at->second.folder == folder && *at->second.name == name) {
      by_file_.erase(at);
      return;
    }
  }
}

bool KnownEntries::OneFolder(const FolderKey& one,
                             const FolderKey& other) const {
  if (one == other) return true;
  if (one.identity.file != other.identity.file) return false;
  // Wine gives a drive mapped to a folder a serial of its own: with ids
  // known to be unique, one id is one folder. Without, two mount roots
  // have one id, but hardly the same names with the same ids.
  return (one.spelling.empty() && other.spelling.empty()) ||
         folders_.at(one).listing_print == folders_.at(other).listing_print;
}

void KnownEntries::LookAtUnknownFiles() {
  for (const Place& place : unknown_files_) {
    Folder& folder = folders_.at(*place.folder);
    KnownEntry& entry = folder.entries.at(*place.name);
    if (entry.placed) continue;
    const std::optional<FileLook> look = LookAt(folder.path + *place.name);
    if (!look) continue;  // gone: it leads nowhere
    entry.identity = look->identity;
    entry.indexed = true;
    by_file_.emplace(entry.identity.file, place);
  }
  unknown_files_.clear();
}

bool KnownEntries::OthersLeadThrough(const std::wstring& path) {
  const auto [folder, name] = SplitSystemPath(path);
  LookAtUnknownFiles();
  const KnownEntry* known = Find(path);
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
  // The entry itself may be listed under another spelling of its folder, or
  // another case of its name.
  if (FolderIdentity(folder) == nullptr) {
    if (const std::optional<FileLook> look = LookAt(folder)) {
      NoteFolder(folder, look->identity);
    }
  }
  const std::optional<FolderKey> own_folder = KeyOf(folder);
  const std::wstring upper_name = UpperCase(name);
  // A file on another volume with the same id may be a link to this one
  // that Wine listed as a plain file: the look below tells.
  std::vector<Place> others;
  const auto [first, last] = by_file_.equal_range(file.file);
  for (auto at = first; at != last; ++at) {
    if (!own_folder || !OneFolder(*at->second.folder, *own_folder) ||
        UpperCase(*at->second.name) != upper_name) {
      others.push_back(at->second);
    }
  }
  if (others.empty()) return false;
  // A listing may be out of date, and a file with another name keeps its
  // data whichever entry goes: a look settles both.
  if (!own) own = LookAt(path);
  if (!own || own->links > 1) return false;
  const bool link =
      known != nullptr && IsLinkEntry(known->attributes, known->reparse_tag);
  for (const Place& other : others) {
    const Folder& other_folder = folders_.at(*other.folder);
    const KnownEntry& other_entry = other_folder.entries.at(*other.name);
    if (link && !IsLinkEntry(other_entry.attributes, other_entry.reparse_tag)) {
      continue;  // it is the file itself, which this link only leads to
    }
    const std::optional<FileLook> theirs =
        LookAt(other_folder.path + *other.name);
    if (theirs && theirs->identity == own->identity) return true;
  }
  return false;
}

}  // namespace dbfshort
