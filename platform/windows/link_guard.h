#ifndef DBFSHORT_PLATFORM_WINDOWS_LINK_GUARD_H_
#define DBFSHORT_PLATFORM_WINDOWS_LINK_GUARD_H_

// The link guard: no delete destroys or cuts off a table of the run that
// leads to the same file through a link, in any folder the run listed.

#include <string>

#include "platform/windows/identity.h"
#include "platform/windows/listing_store.h"

namespace dbfshort::windows_layer {

// Knows the file each listed entry leads to from the run's listings
// (ListingStore), and looks at a file where they do not tell. Paths are
// system paths.
class LinkGuard {
 public:
  // Reads the listings in `listings`, and notes there the id of a listed
  // file that a look shows.
  explicit LinkGuard(ListingStore& listings) : listings_(listings) {}

  // Whether removing the entry would destroy or cut off a table
  // of the run, so that it is kept. That is when both lead to the same
  // file and it has no other name: one of them is a link to the other (or
  // both are links to it). Only a file the listing showed to be a link
  // itself can go while a file that is no link leads there too. The entry
  // itself, whichever spelling of its folder and name led to it, is no
  // other. Costs a look only when a listed file has the same file id, on
  // any volume: Wine lists a Linux link as a plain file with its target's
  // id but the listing folder's volume, which a look through it corrects. A
  // listed file whose id the listing did not give (Wine's, for a link off
  // its mount) is looked at once, at the first call.
  // The entry is `name` in `folder`.
  bool Keeps(const KnownFolder& folder, const std::wstring& name);

  // Whether every file the guard looked at has an id it can tell apart
  // from others. A file system that reports ids of 0 (WinFsp and Dokan
  // drives) does not, and a listed file whose id is not known yet might
  // not: then no short name may be deleted before its copy exists.
  bool TellsFilesApart() const {
    return !ids_unknown_ && !listings_.HasUnknownFiles();
  }

 private:
  using Place = ListingStore::Place;

  // Whether the two are one folder, for the entry itself.
  bool OneFolder(const FolderKey& one, const FolderKey& other) const;
  void LookAtUnknownFiles();

  ListingStore& listings_;
  bool ids_unknown_ = false;  // a look gave an id of 0
};

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_LINK_GUARD_H_
