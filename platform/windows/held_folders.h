#ifndef DBFSHORT_PLATFORM_WINDOWS_HELD_FOLDERS_H_
#define DBFSHORT_PLATFORM_WINDOWS_HELD_FOLDERS_H_

// The folders a run works in: each opened and checked against the identity
// the run knows for it, and the one being placed into held open.

#include <windows.h>

#include <optional>
#include <string>

#include "platform/windows/entry_in.h"
#include "platform/windows/handles.h"
#include "platform/windows/identity.h"
#include "platform/windows/known_entries.h"
#include "platform/windows/listing_store.h"

namespace dbfshort::windows_layer {

// The folders a run works in: each opened and checked against the identity
// the run knows for it, and the one being placed into held open. Paths are
// system paths; a folder's ends in a separator.
class HeldFolders {
 public:
  // Reads and notes the folders' identities in `listings`, and asks `known`
  // how a folder's parent listed it.
  HeldFolders(ListingStore& listings, const KnownEntries& known)
      : listings_(listings), known_(known) {}

  // Opens the folder at `system_path` (ending in a separator) to work in it,
  // sharing with others as `sharing` allows, and notes its identity. A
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
  UniqueHandle OpenFolder(const std::wstring& system_path,
                          const std::string& path, DWORD sharing,
                          bool* flushable = nullptr);

  // The folder of the entry at `system_path` (`path` as the user knows it),
  // entered.
  HeldFolder Enter(const std::wstring& system_path, const std::string& path);

  // Flushes the names of the folder at `system_path` through the handle
  // that holds it, where it is the one being placed into and was opened
  // for that; nothing where it was not, else 0 or the error.
  std::optional<DWORD> FlushHeld(const std::wstring& system_path) const;

  // Ends the run when the folder being placed into no longer stands at its
  // path, the one thing a step in it that fails may be owed to.
  void FailIfReplaced() const;

  // Fails `operation` on `path` with `error` (the last error by default),
  // unless the folder it happened in was replaced meanwhile.
  [[noreturn]] void FailHere(const std::string& operation,
                             const std::string& path, DWORD error) const;
  [[noreturn]] void FailHere(const std::string& operation,
                             const std::string& path) const;

  // The folder being placed into, as the user knows it.
  const std::string& placing_text() const { return placing_text_; }

 private:
  HeldFolder EnterFolder(const std::wstring& system_folder,
                         const std::string& destination);

  ListingStore& listings_;
  const KnownEntries& known_;
  UniqueHandle placing_;  // the folder being placed into
  std::wstring placing_path_;
  DWORD placing_volume_ = 0;
  bool placing_flushable_ = false;
  std::string placing_text_;  // as the user knows it
};

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_HELD_FOLDERS_H_
