// What stands at a name, as the run's listings showed it.

#include "platform/windows/known_entries.h"

#include "platform/windows/alias_rule.h"
#include "platform/windows/attributes.h"
#include "platform/windows/wide_text.h"

namespace dbfshort::windows_layer {

std::optional<EntryIdentity> KnownEntries::ListedSubFolder(
    const Spelling& folder) const {
  if (folder.up == nullptr) return std::nullopt;
  // The folder's own entry: its last piece, in the folder above.
  const ListingStore::Folder* parent = listings_.At(*folder.up);
  if (parent == nullptr) return std::nullopt;
  const auto entry = parent->entries.find(folder.piece);
  if (entry == parent->entries.end() ||
      !IsFolderEntry(entry->second.attributes, entry->second.reparse_tag)) {
    return std::nullopt;
  }
  return entry->second.identity;
}

const KnownEntry* KnownEntries::Find(const KnownFolder& folder,
                                     const std::wstring& name) {
  if (folder.listed == nullptr) return nullptr;
  const auto entry = folder.listed->entries.find(name);
  return entry == folder.listed->entries.end() ? nullptr : &entry->second;
}

bool KnownEntries::SurelyAbsent(const KnownFolder& folder,
                                const std::wstring& name) {
  const ListingStore::Folder* known = folder.listed;
  return known != nullptr && known->aliases_known &&
         known->names_in_any_case.count(UpperCase(name)) == 0;
}

bool KnownEntries::ReachesAnotherThroughAlias(const KnownFolder& folder,
                                              const std::wstring& name) {
  const ListingStore::Folder* known = folder.listed;
  if (known == nullptr) return false;
  const std::wstring upper_name = UpperCase(name);
  const auto alias = known->aliases.find(upper_name);
  return alias != known->aliases.end() &&
         ReachedThroughAlias(upper_name, alias->second, alias->first);
}

}  // namespace dbfshort::windows_layer
