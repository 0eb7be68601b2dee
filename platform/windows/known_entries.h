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

  // The identity of the folder spelled `folder` as the listing of the
  // folder above showed it (its id unknown where the listing gave none),
  // when that listing holds it as a folder, not a link to one.
  std::optional<EntryIdentity> ListedSubFolder(const Spelling& folder) const;

  // The entry `name` of `folder`, as its listing gave it or this run left
  // it; nullptr when the folder was not listed or the name was not in it.
  static const KnownEntry* Find(const KnownFolder& folder,
                                const std::wstring& name);

  // Whether `name` in `folder` surely names nothing:
  // the folder was listed, and held no
  // name that matches it in any case, nor has this run put one there since.
  // Saves a look for a name that is not there, which costs a search through
  // the whole folder under Wine.
  // Where the listing gave no 8.3 aliases, no name is surely absent.
  static bool SurelyAbsent(const KnownFolder& folder, const std::wstring& name);

  // Whether `name` names, in the listed `folder`, another entry through
  // that entry's 8.3 alias (ReachedThroughAlias), so that nothing may be
  // moved over or deleted by that name.
  static bool ReachesAnotherThroughAlias(const KnownFolder& folder,
                                         const std::wstring& name);

 private:
  const ListingStore& listings_;
};

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_KNOWN_ENTRIES_H_
