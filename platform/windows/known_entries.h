#ifndef DBFSHORT_PLATFORM_WINDOWS_KNOWN_ENTRIES_H_
#define DBFSHORT_PLATFORM_WINDOWS_KNOWN_ENTRIES_H_

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/windows/listing.h"

namespace dbfshort {

// An entry as a listing gave it, or as this run left it.
struct KnownEntry {
  DWORD attributes = 0;
  std::uint64_t file_id = 0;  // 0 when not known
  bool placed = false;        // a copy this run put there
};

// What a run knows of the folders it listed, across all of them: each
// entry, and the file each one leads to. It saves a look at every target
// that the listing already showed, and it is the link guard's knowledge.
// Paths are system paths; a folder's ends in a separator.
class KnownEntries {
 public:
  // Takes in the listing of `folder`, instead of any earlier one.
  void NoteListing(const std::wstring& folder,
                   const std::vector<ListedEntry>& entries);

  // The entry at `path` as its folder's listing gave it or this run left
  // it; nullptr when its folder was not listed or the name was not in it.
  const KnownEntry* Find(const std::wstring& path) const;

  // Whether `path` surely names nothing: its folder was listed, and held no
  // name that matches it in any case, nor has this run put one there since.
  // Saves a look for a name that is not there, which costs a search through
  // the whole folder under Wine.
  bool SurelyAbsent(const std::wstring& path) const;

  // This run's copy now stands at `path`.
  void NotePlaced(const std::wstring& path, DWORD attributes);

  // The link guard: whether removing the entry at `path` would destroy or
  // cut off another listed file. That is when both lead to the same file
  // and it has no other name: one of them is a link to the other (or both
  // are links to it). Only a file the listing showed to be a link itself
  // can go while a file that is no link leads there too. Costs a look only
  // when a listed file leads to the same file by its index.
  bool OthersLeadThrough(const std::wstring& path) const;

 private:
  struct Folder {
    std::unordered_map<std::wstring, KnownEntry> entries;
    std::unordered_set<std::wstring> names_in_any_case;  // upper case
  };
  // A listed entry, by its folder and name.
  struct Place {
    const std::wstring* folder;
    const std::wstring* name;
  };

  void Unindex(const std::wstring& folder, const std::wstring& name,
               const KnownEntry& entry);

  std::map<std::wstring, Folder> folders_;
  std::unordered_multimap<std::uint64_t, Place> by_file_;
};

// `path` split at its last separator into its folder (ending in the
// separator) and its name.
std::pair<std::wstring, std::wstring> SplitSystemPath(const std::wstring& path);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_WINDOWS_KNOWN_ENTRIES_H_
