#include "platform/windows/known_entries.h"

#include "platform/windows/alias_rule.h"
#include "platform/windows/attributes.h"
#include "platform/windows/system_paths.h"
#include "platform/windows/wide_text.h"

namespace dbfshort::windows_layer {

void KnownEntries::NoteFolder(const std::wstring& folder,
                              const EntryIdentity& identity) {
  spellings_.insert_or_assign(folder, identity);
}

const EntryIdentity* KnownEntries::FolderIdentity(
    const std::wstring& folder) const {
  const auto spelling = spellings_.find(folder);
  return spelling == spellings_.end() ? nullptr : &spelling->second;
}

std::optional<FolderKey> KnownEntries::KeyOf(const std::wstring& folder) const {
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
  Folder& known = folders_[*key];
  known.entries.clear();
  known.names_in_any_case.clear();
  known.aliases.clear();
  known.aliases_known = true;
  for (const ListedEntry& listed : entries) {
    std::wstring upper_name = UpperCase(listed.name);
    if (!listed.short_name_known) {
      known.aliases_known = false;
    } else if (!listed.short_name.empty()) {
      std::wstring alias = UpperCase(listed.short_name);
      if (alias != upper_name) {
        known.names_in_any_case.insert(alias);
        known.aliases.insert_or_assign(std::move(alias), upper_name);
      }
    }
    known.names_in_any_case.insert(std::move(upper_name));
    known.entries.try_emplace(
        listed.name,
        KnownEntry{listed.attributes, listed.reparse_tag, listed.file});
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
  return known != nullptr && known->aliases_known &&
         known->names_in_any_case.count(UpperCase(name)) == 0;
}

bool KnownEntries::ReachesAnotherThroughAlias(const std::wstring& path) const {
  const auto [folder, name] = SplitSystemPath(path);
  const Folder* known = FolderAt(folder);
  if (known == nullptr) return false;
  const std::wstring upper_name = UpperCase(name);
  const auto alias = known->aliases.find(upper_name);
  return alias != known->aliases.end() &&
         ReachedThroughAlias(upper_name, alias->second, alias->first);
}

void KnownEntries::NotePlaced(const std::wstring& path, DWORD attributes) {
  const auto [folder, name] = SplitSystemPath(path);
  Folder* known = FolderAt(folder);
  if (known == nullptr) return;
  known->names_in_any_case.insert(UpperCase(name));
  known->entries[name] = KnownEntry{attributes, 0, {}};
}

}  // namespace dbfshort::windows_layer
