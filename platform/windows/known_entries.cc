#include "platform/windows/known_entries.h"

#include "platform/windows/link_tags.h"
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

bool KnownEntry::IsLink() const { return IsLinkEntry(attributes, reparse_tag); }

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

KnownEntries::Folder* KnownEntries::FolderAt(const std::wstring& folder) {
  const EntryIdentity* identity = FolderIdentity(folder);
  if (identity == nullptr) return nullptr;
  const auto known = folders_.find(*identity);
  return known == folders_.end() ? nullptr : &known->second;
}

const KnownEntries::Folder* KnownEntries::FolderAt(
    const std::wstring& folder) const {
  return const_cast<KnownEntries*>(this)->FolderAt(folder);
}

void KnownEntries::NoteListing(const std::wstring& folder,
                               const std::vector<ListedEntry>& entries) {
  const EntryIdentity* identity = FolderIdentity(folder);
  if (identity == nullptr) return;
  auto [known, added] = folders_.try_emplace(*identity);
  if (!added) {
    for (const auto& [name, entry] : known->second.entries) {
      Unindex(known->first, name, entry);
    }
    known->second.entries.clear();
    known->second.names_in_any_case.clear();
  }
  known->second.path = folder;
  for (const ListedEntry& listed : entries) {
    const bool indexed = listed.is_file && listed.file.file.known();
    const KnownEntry entry{listed.attributes, listed.reparse_tag, listed.file,
                           indexed, false};
    known->second.names_in_any_case.insert(UpperCase(listed.name));
    const auto [at, inserted] =
        known->second.entries.try_emplace(listed.name, entry);
    if (inserted && indexed) {
      by_file_.emplace(entry.identity, Place{&known->first, &at->first});
    }
  }
}

std::optional<EntryIdentity> KnownEntries::ListedSubFolder(
    const std::wstring& folder) const {
  if (folder.size() < 2) return std::nullopt;
  const auto [parent, name] =
      SplitSystemPath(folder.substr(0, folder.size() - 1));
  const KnownEntry* entry = Find(parent + name);
  if (entry == nullptr || (entry->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      entry->IsLink()) {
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
  Unindex(*FolderIdentity(folder), name, entry);
  entry = KnownEntry{attributes, 0, {}, false, true};
}

void KnownEntries::Unindex(const EntryIdentity& folder,
                           const std::wstring& name, const KnownEntry& entry) {
  if (!entry.indexed) return;
  const auto [first, last] = by_file_.equal_range(entry.identity);
  for (auto at = first; at != last; ++at) {
    if (*at->second.folder == folder && *at->second.name == name) {
      by_file_.erase(at);
      return;
    }
  }
}

bool KnownEntries::OthersLeadThrough(const std::wstring& path) {
  const auto [folder, name] = SplitSystemPath(path);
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
  const EntryIdentity* own_folder = FolderIdentity(folder);
  const std::wstring upper_name = UpperCase(name);
  std::vector<Place> others;
  const auto [first, last] = by_file_.equal_range(file);
  for (auto at = first; at != last; ++at) {
    if (own_folder == nullptr || *at->second.folder != *own_folder ||
        UpperCase(*at->second.name) != upper_name) {
      others.push_back(at->second);
    }
  }
  if (others.empty()) return false;
  // A listing may be out of date, and a file with another name keeps its
  // data whichever entry goes: a look settles both.
  if (!own) own = LookAt(path);
  if (!own || own->links > 1) return false;
  const bool link = known != nullptr && known->IsLink();
  for (const Place& other : others) {
    const Folder& other_folder = folders_.at(*other.folder);
    if (link && !other_folder.entries.at(*other.name).IsLink()) {
      continue;  // it is the file itself, which this link only leads to
    }
    const std::optional<FileLook> theirs =
        LookAt(other_folder.path + *other.name);
    if (theirs && theirs->identity == own->identity) return true;
  }
  return false;
}

}  // namespace dbfshort
