#ifndef DBFSHORT_PLATFORM_WINDOWS_KNOWN_ENTRIES_H_
#define DBFSHORT_PLATFORM_WINDOWS_KNOWN_ENTRIES_H_

// What stands at a name, as the run's listings showed it: a target that the
// listing already showed needs no look, a name it did not show is surely
// absent, and a name that is another entry's 8.3 alias is known as one.

#include <optional>
#include <string>

#include "platform/windows/identity.h"
#include "platform/windows/listing_store.h"

namespace dbfshort::windows_layer {

// Paths are system paths; a folder's ends in a separator. Each spelling of
// a folder leads to the same entries (ListingStore).
class KnownEntries {
 public:
  explicit KnownEntries(const ListingStore& listings) : listings_(listings) {}

  // The identity of the folder at `folder` as the listing of its parent
  // showed it (its id unknown where the listing gave none), when that
  // listing holds it as a folder, not a link to one.
  std::optional<EntryIdentity> ListedSubFolder(
      const std::wstring& folder) const;

  // The entry at `path` as its folder's listing gave it or this run left
  // it; nullptr when its folder was not listed or the name was not in it.
  const KnownEntry* Find(const std::wstring& path) const {
    return listings_.Find(path);
  }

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

 private:
  const ListingStore& listings_;
};

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_KNOWN_ENTRIES_H_
