#include "platform/windows/known_entries.h"

#include <optional>

#include "platform/windows/support.h"

namespace dbfshort {
namespace {

struct FileIdentity {
  DWORD volume;
  std::uint64_t index;
  DWORD links;
};

// The file that `path` leads to, by a look at it.
std::optional<FileIdentity> IdentityOf(const std::wstring& path) {
  const UniqueHandle file =
      OpenShared(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  BY_HANDLE_FILE_INFORMATION information;
  if (!file || !GetFileInformationByHandle(file.get(), &information)) {
    return std::nullopt;
  }
  return FileIdentity{information.dwVolumeSerialNumber,
                      (std::uint64_t{information.nFileIndexHigh} << 32) |
                          information.nFileIndexLow,
                      information.nNumberOfLinks};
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

bool IsLink(const KnownEntry& entry) {
  return (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

std::pair<std::wstring, std::wstring> SplitSystemPath(
    const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L'\\');
  if (separator == std::wstring::npos) return {std::wstring(), path};
  return {path.substr(0, separator + 1), path.substr(separator + 1)};
}

void KnownEntries::NoteListing(const std::wstring& folder,
                               const std::vector<ListedEntry>& entries) {
  auto [known, added] = folders_.try_emplace(folder);
  if (!added) {
    for (const auto& [name, entry] : known->second.entries) {
      Unindex(folder, name, entry);
    }
    known->second.entries.clear();
    known->second.names_in_any_case.clear();
  }
  for (const ListedEntry& listed : entries) {
    const KnownEntry entry{listed.attributes,
                           listed.is_file ? listed.file_id : 0, false};
    known->second.names_in_any_case.insert(UpperCase(listed.name));
    const auto [at, inserted] =
        known->second.entries.try_emplace(listed.name, entry);
    if (inserted && entry.file_id != 0) {
      by_file_.emplace(entry.file_id, Place{&known->first, &at->first});
    }
  }
}

const KnownEntry* KnownEntries::Find(const std::wstring& path) const {
  const auto [folder, name] = SplitSystemPath(path);
  const auto known = folders_.find(folder);
  if (known == folders_.end()) return nullptr;
  const auto entry = known->second.entries.find(name);
  return entry == known->second.entries.end() ? nullptr : &entry->second;
}

bool KnownEntries::SurelyAbsent(const std::wstring& path) const {
  const auto [folder, name] = SplitSystemPath(path);
  const auto known = folders_.find(folder);
  return known != folders_.end() &&
         known->second.names_in_any_case.count(UpperCase(name)) == 0;
}

void KnownEntries::NotePlaced(const std::wstring& path, DWORD attributes) {
  const auto [folder, name] = SplitSystemPath(path);
  const auto known = folders_.find(folder);
  if (known == folders_.end()) return;
  known->second.names_in_any_case.insert(UpperCase(name));
  KnownEntry& entry = known->second.entries[name];
  Unindex(folder, name, entry);
  entry = KnownEntry{attributes, 0, true};
}

void KnownEntries::Unindex(const std::wstring& folder, const std::wstring& name,
                           const KnownEntry& entry) {
  if (entry.file_id == 0) return;
  const auto [first, last] = by_file_.equal_range(entry.file_id);
  for (auto at = first; at != last; ++at) {
    if (*at->second.folder == folder && *at->second.name == name) {
      by_file_.erase(at);
      return;
    }
  }
}

bool KnownEntries::OthersLeadThrough(const std::wstring& path) const {
  const auto [folder, name] = SplitSystemPath(path);
  const KnownEntry* known = Find(path);
  if (known != nullptr && known->placed) return false;  // a copy of ours
  std::optional<FileIdentity> own;
  std::uint64_t file_id = known != nullptr ? known->file_id : 0;
  if (file_id == 0) {
    own = IdentityOf(path);
    if (!own) return false;
    file_id = own->index;
  }
  // The entry itself may be listed under another case of its name.
  const std::wstring upper_name = UpperCase(name);
  std::vector<Place> others;
  const auto [first, last] = by_file_.equal_range(file_id);
  for (auto at = first; at != last; ++at) {
    if (*at->second.folder != folder ||
        UpperCase(*at->second.name) != upper_name) {
      others.push_back(at->second);
    }
  }
  if (others.empty()) return false;
  // Indexes are only unique on one volume, and a file with another name
  // keeps its data whichever entry goes: a look settles both.
  if (!own) own = IdentityOf(path);
  if (!own || own->links > 1) return false;
  const bool link = known != nullptr && IsLink(*known);
  for (const Place& other : others) {
    if (link && !IsLink(folders_.at(*other.folder).entries.at(*other.name))) {
      continue;  // it is the file itself, which this link only leads to
    }
    const std::optional<FileIdentity> theirs =
        IdentityOf(*other.folder + *other.name);
    if (theirs && theirs->volume == own->volume &&
        theirs->index == own->index) {
      return true;
    }
  }
  return false;
}

}  // namespace dbfshort
