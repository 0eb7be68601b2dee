#ifndef DBFSHORT_PLATFORM_WINDOWS_HELD_FOLDERS_H_
#define DBFSHORT_PLATFORM_WINDOWS_HELD_FOLDERS_H_

#include <windows.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/entry_in.h"
#include "platform/windows/handles.h"
#include "platform/windows/identity.h"
#include "platform/windows/known_entries.h"

namespace dbfshort::windows_layer {

// How many temporaries a work folder takes before the next is made. Each
// work folder costs Wine two reads of the folder it is in (at its making,
// and to see it gone), and each name in it a read of the work folder: 128
// keeps both small for folders of up to some tens of thousands of tables.
inline constexpr unsigned kTemporariesPerWorkFolder = 128;

// The folders a run works in: each opened and checked against the identity
// the run knows for it, the one being placed into held open, and the work
// folders made inside them for the files in the making. Paths are system
// paths; a folder's ends in a separator.
class HeldFolders {
 public:
  // Reads and notes the folders' identities in `known`.
  explicit HeldFolders(KnownEntries& known) : known_(known) {}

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

  // Where the files in the making for `folder` are made: in a folder of the
  // run's own inside it (WorkFolderIn), made on first need, so that they
  // never crowd the folder itself. There each new name would cost a search
  // through all of it under Wine (which looks for a name in every case), and
  // an 8.3 name made alongside on Windows. Where no such folder can be made,
  // the folder itself.
  //
  // It is made through the folder's handle and held open, and everything in
  // it is reached through its own handle. Once it has given out
  // kTemporariesPerWorkFolder names, the next is made beside it: under Wine
  // each new name costs a read of the whole work folder, which would grow
  // with a batch's copies made ahead, to the square of their number.
  HeldFolder WorkFolder(const HeldFolder& folder);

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

  // Removes the work folders, empty once every copy is placed or gone. A
  // file deleted while another program holds it keeps its name until that
  // program lets go (where the file system has no POSIX deletes), and so
  // may one the file system itself lets go of late, so a folder that is
  // not empty yet is tried again for as long as a held file is.
  void RemoveWorkFolders();

 private:
  struct WorkFolderHeld {
    UniqueHandle parent;  // the folder it is in
    UniqueHandle handle;
    std::wstring name;
    std::wstring path;  // ends in a separator
    EntryIdentity identity;
    DWORD volume = 0;
    bool own = false;  // made by this run, not the folder itself
  };

  // The `turn`th work folder in `folder` (from 0), or the folder itself
  // where it cannot be made.
  WorkFolderHeld MakeWorkFolder(const HeldFolder& folder, std::size_t turn);
  void RemoveWorkFolder(WorkFolderHeld& work);
  void DeleteTemporariesLeft(const WorkFolderHeld& work);
  HeldFolder EnterFolder(const std::wstring& system_folder,
                         const std::string& destination);

  KnownEntries& known_;
  UniqueHandle placing_;  // the folder being placed into
  std::wstring placing_path_;
  DWORD placing_volume_ = 0;
  bool placing_flushable_ = false;
  std::string placing_text_;  // as the user knows it
  // By the path of the folder they are in, oldest first.
  std::map<std::wstring, std::vector<WorkFolderHeld>> work_folders_;
};

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_HELD_FOLDERS_H_
