#ifndef DBFSHORT_PLATFORM_WINDOWS_LISTING_STORE_H_
#define DBFSHORT_PLATFORM_WINDOWS_LISTING_STORE_H_

// What the listings showed: one store of every folder a run listed, its
// entries by name and its files by id, with what the run changed since (its
// copies placed, the ids a look gave). KnownEntries reads it to save a look
// at a target, LinkGuard to know what leads where.

#include <windows.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/windows/identity.h"
#include "platform/windows/listing.h"

namespace dbfshort::windows_layer {

// A spelling of a folder's path, known by the spelling of the folder above
// it and its last piece there, so that a path is taken in piece by piece
// and no folder is found by its whole path text. The pieces are the path's
// text between its separators, exactly: two paths are one spelling only
// where their text is the same.
struct Spelling {
  const Spelling* up = nullptr;  // null for a path's first piece
  std::wstring piece;
  std::size_t number = 0;  // from 1, in the order the run met them
  // The identity of the folder this spelling opened, once it did.
  std::optional<EntryIdentity> identity;
};

// A folder as the run knows it: by its identity, and by its spelling too
// where the identity may not be unique.
struct FolderKey {
  EntryIdentity identity;
  std::size_t spelling = 0;  // its number; 0 where the identity alone tells

  friend auto operator<=>(const FolderKey&, const FolderKey&) = default;
};

// An entry as a listing gave it, or as this run left it.
struct KnownEntry {
  DWORD attributes = 0;
  DWORD reparse_tag = 0;
  // The file or folder it leads to; its id is unknown when not known.
  EntryIdentity identity;
  bool indexed = false;  // a file whose id is known: found by its id
  bool placed = false;   // a copy this run put there
  FileId index;          // its 64-bit index too, where a look gave another
};

// Paths are system paths; a folder's ends in a separator. A folder is known
// by its identity, so that every spelling of it (other letters, a link to
// it, another drive mapped to it) leads to the same entries; but only where
// the identity is known to be unique (Wine gives every mount point that is
// no drive's root the volume serial 0), else by the spelling itself.
class ListingStore {
 public:
  struct Folder {
    std::wstring spelling;  // the path it was last listed by
    std::unordered_map<std::wstring, KnownEntry> entries;
    std::unordered_set<std::wstring> names_in_any_case;  // upper case
    // Each 8.3 alias that is not its entry's own name, to that entry's
    // long name; all upper case. Known only where the listing gave them.
    std::unordered_map<std::wstring, std::wstring> aliases;
    bool aliases_known = true;
    std::uint64_t listing_print = 0;  // of its names and ids, as listed
    std::set<std::wstring> tables;    // the run's, by their names upper-cased
  };
  // A listed entry, by its folder and name.
  struct Place {
    const FolderKey* folder;
    const std::wstring* name;
  };
  using ById = std::multimap<FileId, Place>;

  // The spelling of the path `folder` (ending in a separator), known from
  // now on.
  Spelling& SpellingOf(std::wstring_view folder);

  // The key the folder of `spelling` is known by; nothing until its
  // identity is noted.
  static std::optional<FolderKey> KeyOf(const Spelling& spelling);

  // Takes in the listing of the folder of `spelling` (its identity noted
  // first), whose path is `folder`, instead of any earlier one; the tables
  // noted in it stay.
  void NoteListing(const Spelling& spelling, const std::wstring& folder,
                   const std::vector<ListedEntry>& entries);

  // The entry `name` of the listed folder of `spelling` is a table of the
  // run. Only tables count as the other files that LinkGuard keeps a file
  // for, however often their folder is listed.
  void NoteTable(const Spelling& spelling, const std::wstring& name);

  // This run's copy, with `attributes`, now stands at `name` in the folder
  // known by `folder`: no other file leads through it.
  void NotePlaced(const FolderKey& folder, const std::wstring& name,
                  DWORD attributes);

  // The listed folder of `spelling`, or the one known by `key`; nullptr
  // when it was not listed.
  const Folder* At(const Spelling& spelling) const;
  const Folder* At(const FolderKey& key) const;
  // The listed folder known by `key`, which was listed.
  const Folder& Of(const FolderKey& key) const { return folders_.at(key); }

  // Each indexed file entry whose file has `id`, whatever its volume.
  std::pair<ById::const_iterator, ById::const_iterator> WithId(
      const FileId& id) const {
    return by_file_.equal_range(id);
  }

  // The listed file at `place`, whose id was unknown, has `identity`, and
  // also the 64-bit `index` where that is another id.
  void NoteLookedAt(const Place& place, const EntryIdentity& identity,
                    const FileId& index);

  // The listed files whose ids the listings did not give, since last asked.
  std::vector<Place> TakeUnknownFiles();
  bool HasUnknownFiles() const { return !unknown_files_.empty(); }

 private:
  void Unindex(const FolderKey& folder, const std::wstring& name,
               const KnownEntry& entry);

  // Every spelling met, by the number of the one above it (0 for none) and
  // its piece there.
  std::map<std::pair<std::size_t, std::wstring>, Spelling> spellings_;
  std::map<FolderKey, Folder> folders_;
  ById by_file_;
  std::vector<Place> unknown_files_;
};

// A folder the run works in, as the listings know it.
struct KnownFolder {
  std::wstring system_path;  // ends in a separator
  FolderKey key;
  // Its listing; null where the run did not list it.
  const ListingStore::Folder* listed = nullptr;
};

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_LISTING_STORE_H_
