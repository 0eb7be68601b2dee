#ifndef DBFSHORT_PLATFORM_WINDOWS_KNOWN_ENTRIES_H_
#define DBFSHORT_PLATFORM_WINDOWS_KNOWN_ENTRIES_H_

#include <windows.h>

#include <compare>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/windows/identity.h"
#include "platform/windows/listing.h"

namespace dbfshort::windows_layer {

// An entry as a listing gave it, or as this run left it.
struct KnownEntry {
  DWORD attributes = 0;
  DWORD reparse_tag = 0;
  // The file or folder it leads to; its id is unknown when not known.
  EntryIdentity identity;
};

// A folder as the run knows it: by its identity, and by its spelling too
// where the identity may not be unique.
struct FolderKey {
  EntryIdentity identity;
  std::wstring spelling;  // empty where the identity alone tells

  friend auto operator<=>(const FolderKey&, const FolderKey&) = default;
};

// What a run knows of the folders it listed, across all of them: each
// entry as the listing gave it, so that a target that the listing already
// showed needs no look. Paths are system paths; a folder's ends in a
// separator. A folder is known by its identity, so that every spelling of
// it (other letters, a link to it, another drive mapped to it) leads to the
// same entries; but only where the identity is known to be unique (Wine
// gives every mount point that is no drive's root the volume serial 0),
// else by the spelling itself.
class KnownEntries {
 public:
  // The folder at `folder` (as the path is spelled) is the one of `identity`.
  void NoteFolder(const std::wstring& folder, const EntryIdentity& identity);

  // The identity noted for the spelling `folder`, if any.
  const EntryIdentity* FolderIdentity(const std::wstring& folder) const;

  // The key the folder at `folder` is known by; nothing until its identity
  // is noted.
  std::optional<FolderKey> KeyOf(const std::wstring& folder) const;

  // Takes in the listing of `folder` (noted first), instead of any earlier
  // one.
  void NoteListing(const std::wstring& folder,
                   const std::vector<ListedEntry>& entries);

  // The identity of the folder at `folder` as the listing of its parent
  // showed it (its id unknown where the listing gave none), when that
  // listing holds it as a folder, not a link to one.
  std::optional<EntryIdentity> ListedSubFolder(
      const std::wstring& folder) const;

  // The entry at `path` as its folder's listing gave it or this run left
  // it; nullptr when its folder was not listed or the name was not in it.
  const KnownEntry* Find(const std::wstring& path) const;

  // Whether `path` surely names nothing: its folder was listed, and held no
  // name that matches it in any case, nor has this run put one there since.
  // Saves a look for a name that is not there, which costs a search through
  // the whole folder under Wine.
  // Where the listing gave no 8.3 aliases, no name is surely absent.
  bool SurelyAbsent(const std::wstring& path) const;

  // Whether `path` names, in its listed folder, another entry through that
  // entry's 8.3 alias (ReachedThroughAlias), so that nothing may be moved
  // over or deleted by that name.
  bool ReachesAnotherThroughAlias(const std::wstring& path) const;

  // This run's copy, with `attributes`, now stands at `path`.
  void NotePlaced(const std::wstring& path, DWORD attributes);

 private:
  struct Folder {
    std::unordered_map<std::wstring, KnownEntry> entries;
    std::unordered_set<std::wstring> names_in_any_case;  // upper case
    // Each 8.3 alias that is not its entry's own name, to that entry's
    // long name; all upper case. Known only where the listing gave them.
    std::unordered_map<std::wstring, std::wstring> aliases;
    bool aliases_known = true;
  };

  Folder* FolderAt(const std::wstring& folder);
  const Folder* FolderAt(const std::wstring& folder) const;

  std::unordered_map<std::wstring, EntryIdentity> spellings_;
  std::map<FolderKey, Folder> folders_;
};

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_KNOWN_ENTRIES_H_
