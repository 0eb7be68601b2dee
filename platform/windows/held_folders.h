#ifndef DBFSHORT_PLATFORM_WINDOWS_HELD_FOLDERS_H_
#define DBFSHORT_PLATFORM_WINDOWS_HELD_FOLDERS_H_

// The folders a run works in: each opened and checked against the identity
// the run knows for it, and the one being placed into held open.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/windows/handles.h"
#include "platform/windows/identity.h"
#include "platform/windows/known_entries.h"
#include "platform/windows/listing_store.h"
#include "platform/windows/work_folders.h"

namespace dbfshort::windows_layer {

// A folder entered for its placement (FileSystem::EnterFolder): opened
// again, checked as at its listing, and held open until its copies are
// placed and their names flushed. While it is open, Windows lets no other
// program move it away or remove it, so no link can take its place; and
// every entry in it is reached through its handle, so that even where the
// folder moves all the same (under Wine, a Linux program may), the run
// works in the folder it checked and never in whatever took its path.
struct PlacingFolder {
  std::string path;  // as the run names it, for reports
  KnownFolder known;
  UniqueHandle handle;
  // The serial of its volume, read once: under Wine each read of it is a
  // request to the mount manager in another process.
  DWORD volume = 0;
  bool flushable = false;  // opened to have its names flushed too
  // A name was placed or a delete owed in it since its names' last flush.
  bool named = false;
  OwnWorkFolder work;  // where its copies are made
};

// The folders a run works in: each opened and checked against the identity
// the run knows for it. Paths are system paths; a folder's ends in a
// separator.
class HeldFolders {
 public:
  // Reads and notes the folders' identities in `listings`, and asks `known`
  // how a folder's parent listed it.
  HeldFolders(ListingStore& listings, const KnownEntries& known)
      : listings_(listings), known_(known) {}

  // Opens the folder at `system_path` (ending in a separator; its
  // `spelling` in `listings`) to work in it, sharing with others as
  // `sharing` allows, and notes its identity there. A
  // folder that its parent's listing showed, or that this run opened before,
  // must still be that very folder: one that was swapped for a link or for
  // another folder since fails, and nothing is read or written through it.
  // Only a folder named as a link from the start is reached through one.
  //
  // Another program that holds the folder without sharing it (an indexer, a
  // virus scanner, a sync client) is waited for, as a held file is. With
  // `flushable`, the folder is opened to have its names flushed too where
  // the programs holding it share writing, and `*flushable` says whether it
  // was.
  UniqueHandle OpenFolder(Spelling& spelling, const std::wstring& system_path,
                          const std::string& path, DWORD sharing,
                          bool* flushable = nullptr);

  // The folder at `path` (as the run names it), entered for its placement.
  std::shared_ptr<PlacingFolder> Enter(const std::string& path);

  // The work folder of `folder`, made on first need.
  WorkFolder WorkFolderOf(PlacingFolder& folder) const;

  // Ends the run when `folder` no longer stands at its path, the one thing
  // a step in it that fails may be owed to: another folder or file stands
  // there, or nothing does. A look that itself fails otherwise says nothing.
  void FailIfReplaced(const PlacingFolder& folder) const;

  // Fails `operation` on `path` with `error` (the last error by default),
  // unless `folder`, where it happened, was replaced meanwhile.
  [[noreturn]] void FailHere(const PlacingFolder& folder,
                             const std::string& operation,
                             const std::string& path, DWORD error) const;
  [[noreturn]] void FailHere(const PlacingFolder& folder,
                             const std::string& operation,
                             const std::string& path) const;

 private:
  ListingStore& listings_;
  const KnownEntries& known_;
};

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_HELD_FOLDERS_H_
