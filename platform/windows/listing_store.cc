// What the listings showed, in one store.

#include "platform/windows/listing_store.h"

#include <algorithm>
#include <string_view>

#include "platform/windows/wide_text.h"

namespace dbfshort::windows_layer {
namespace {

// A print of a listing's names and ids, whatever their order.
std::uint64_t ListingPrint(const std::vector<ListedEntry>& entries) {
  std::vector<std::pair<std::wstring, FileId>> listed;
  for (const ListedEntry& entry : entries) {
    listed.emplace_back(entry.name, entry.file.file);
  }
  // Sorting by name, then id, gives the same print when the same entries come back in another
  // order.
  std::sort(listed.begin(), listed.end());
  std::uint64_t print = 14695981039346656037u;  // FNV-1a
  const auto add = [&](std::uint64_t value) {
    print = (print ^ value) * 1099511628211u;
  };
  for (const auto& [name, id] : listed) {
    for (const wchar_t c : name) add(c);
    // No 16-bit wchar_t reaches this value, so the names "ab" and "c" do not run together into the
    // same sequence as "a" and "bc".
    add(0x10000);  // the name's end
    add(id.low);
    add(id.high);
  }
  return print;
}

}  // namespace

// Walks the path from its root, one map lookup for each piece. In an empty store "C:\data\" gives
// "C:" under 0 as number 1, then "data" under 1 as number 2. An empty path still makes one pass,
// with an empty piece, so there is a spelling to return.
Spelling& ListingStore::SpellingOf(std::wstring_view folder) {
  Spelling* spelling = nullptr;
  // Each piece ends at a separator, the last at the one that ends the path.
  do {
    const std::size_t end = std::min(folder.find(L'\\'), folder.size());
    const std::size_t up = spelling == nullptr ? 0 : spelling->number;
    auto [at, added] = spellings_.try_emplace(
        std::pair{up, std::wstring(folder.substr(0, end))});
    if (added) {
      at->second.up = spelling;
      at->second.piece = at->first.second;
      // The size already counts the new spelling, so numbers start at 1 and 0 stays free to mean
      // no spelling above.
      at->second.number = spellings_.size();
    }
    spelling = &at->second;
    // Without a final separator, end + 1 would pass the end of the view, which remove_prefix does
    // not allow.
    folder.remove_prefix(std::min(end + 1, folder.size()));
  } while (!folder.empty());
  return *spelling;
}

std::optional<FolderKey> ListingStore::KeyOf(const Spelling& spelling) {
  if (!spelling.identity) return std::nullopt;
  if (spelling.identity->surely_unique()) {
    return FolderKey{*spelling.identity, 0};
  }
  // Two spellings of such a folder have different numbers, so they get separate keys and separate
  // listings.
  return FolderKey{*spelling.identity, spelling.number};
}

const ListingStore::Folder* ListingStore::At(const Spelling& spelling) const {
  const std::optional<FolderKey> key = KeyOf(spelling);
  return key ? At(*key) : nullptr;
}

const ListingStore::Folder* ListingStore::At(const FolderKey& key) const {
  const auto known = folders_.find(key);
  return known == folders_.end() ? nullptr : &known->second;
}

void ListingStore::NoteListing(const Spelling& spelling,
                               const std::wstring& folder,
                               const std::vector<ListedEntry>& entries) {
  const std::optional<FolderKey> key = KeyOf(spelling);
  if (!key) return;
  auto [at, added] = folders_.try_emplace(*key);
  // Each Place made below keeps this address, and the erase compares by it. Map nodes do not move,
  // so it stays valid as other folders are added.
  const FolderKey* const folder_key = &at->first;
  Folder& known = at->second;
  if (!added) {
    // The index and the unknown files point at names held in known.entries, so both must drop them
    // before the entries are cleared.
    for (const auto& [name, entry] : known.entries) {
      Unindex(*folder_key, name, entry);
    }
    std::erase_if(unknown_files_, [&](const Place& place) {
      return place.folder == folder_key;
    });
    known.entries.clear();
    known.names_in_any_case.clear();
    known.aliases.clear();
    known.aliases_known = true;
  }
  known.spelling = folder;
  known.listing_print = ListingPrint(entries);
  for (const ListedEntry& listed : entries) {
    std::wstring upper_name = UpperCase(listed.name);
    // One entry without alias information is enough to make the whole folder's aliases count as
    // unknown.
    if (!listed.short_name_known) {
      known.aliases_known = false;
    } else if (!listed.short_name.empty()) {
      std::wstring alias = UpperCase(listed.short_name);
      // "Customers.dbf" with the alias "CUSTOM~1.DBF" puts both upper-case names in
      // names_in_any_case and maps the alias to "CUSTOMERS.DBF". An alias equal to the name adds
      // nothing.
      if (alias != upper_name) {
        known.names_in_any_case.insert(alias);
        known.aliases.insert_or_assign(std::move(alias), upper_name);
      }
    }
    known.names_in_any_case.insert(std::move(upper_name));
    const bool indexed = listed.is_file && listed.file.file.known();
    const auto [entry, inserted] =
        known.entries.try_emplace(listed.name, KnownEntry{listed.attributes,
                                                          listed.reparse_tag,
                                                          listed.file,
                                                          indexed,
                                                          false,
                                                          {}});
    // If a name came twice, the first entry would stay and the second would not be indexed.
    if (inserted && indexed) {
      by_file_.emplace(listed.file.file, Place{folder_key, &entry->first});
    } else if (inserted && listed.is_file) {
      unknown_files_.push_back(Place{folder_key, &entry->first});
    }
  }
}

void ListingStore::NoteTable(const Spelling& spelling,
                             const std::wstring& name) {
  const std::optional<FolderKey> key = KeyOf(spelling);
  if (!key) return;
  const auto listed = folders_.find(*key);
  if (listed != folders_.end()) listed->second.tables.insert(UpperCase(name));
}

void ListingStore::NotePlaced(const FolderKey& folder, const std::wstring& name,
                              DWORD attributes) {
  const auto known = folders_.find(folder);
  if (known == folders_.end()) return;
  known->second.names_in_any_case.insert(UpperCase(name));
  KnownEntry& entry = known->second.entries[name];
  // Unindex needs the old ids, so it runs before the entry is overwritten. An entry just created
  // has indexed false and is passed over.
  Unindex(known->first, name, entry);
  entry = KnownEntry{attributes, 0, {}, false, true, {}};
}

void ListingStore::NoteLookedAt(const Place& place,
                                const EntryIdentity& identity,
                                const FileId& index) {
  KnownEntry& entry = folders_.at(*place.folder).entries.at(*place.name);
  entry.identity = identity;
  entry.indexed = true;
  by_file_.emplace(entry.identity.file, place);
  // A second row lets WithId find the file by either id; equal ids would only list the place
  // twice.
  if (index.known() && index != entry.identity.file) {
    entry.index = index;
    by_file_.emplace(entry.index, place);
  }
}

std::vector<ListingStore::Place> ListingStore::TakeUnknownFiles() {
  // NoteListing prunes only the member list, so places taken here must be used before their folder
  // is listed again.
  std::vector<Place> unknown;
  unknown.swap(unknown_files_);
  return unknown;
}

void ListingStore::Unindex(const FolderKey& folder, const std::wstring& name,
                           const KnownEntry& entry) {
  if (!entry.indexed) return;
  for (const FileId& id : {entry.identity.file, entry.index}) {
    const auto [first, last] = by_file_.equal_range(id);
    for (auto at = first; at != last; ++at) {
      if (*at->second.folder == folder && *at->second.name == name) {
        by_file_.erase(at);
        // The erase invalidated the iterator, so the loop must not advance it.
        break;
      }
    }
  }
}

}  // namespace dbfshort::windows_layer
