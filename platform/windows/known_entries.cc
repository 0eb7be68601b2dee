// What stands at a name, as the run's listings showed it.

#include "platform/windows/known_entries.h"

#include "platform/windows/alias_rule.h"
#include "platform/windows/attributes.h"
#include "platform/windows/system_paths.h"
#include "platform/windows/wide_text.h"

namespace dbfshort::windows_layer {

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

bool KnownEntries::SurelyAbsent(const std::wstring& path) const {
  const auto [folder, name] = SplitSystemPath(path);
  const ListingStore::Folder* known = listings_.At(folder);
  return known != nullptr && known->aliases_known &&
         known->names_in_any_case.count(UpperCase(name)) == 0;
}

bool KnownEntries::ReachesAnotherThroughAlias(const std::wstring& path) const {
  const auto [folder, name] = SplitSystemPath(path);
  const ListingStore::Folder* known = listings_.At(folder);
  if (known == nullptr) return false;
  const std::wstring upper_name = UpperCase(name);
  const auto alias = known->aliases.find(upper_name);
  return alias != known->aliases.end() &&
         ReachedThroughAlias(upper_name, alias->second, alias->first);
}

}  // namespace dbfshort::windows_layer
