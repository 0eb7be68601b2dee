#ifndef DBFSHORT_PLATFORM_WINDOWS_LINK_GUARD_H_
#define DBFSHORT_PLATFORM_WINDOWS_LINK_GUARD_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/windows/identity.h"
#include "platform/windows/known_entries.h"
#include "platform/windows/listing.h"

namespace dbfshort::windows_layer {

// Knows the file each listed entry leads to, across every folder a run
// listed, so that no delete destroys or cuts off another listed file.
// Paths are system paths; folders are known by the keys of the run's
// KnownEntries.
class LinkGuard {
 public:
  // Reads the folders' keys from `known`, and notes there the identity of
  // a folder it looks at.
  explicit LinkGuard(KnownEntries& known) : known_(known) {}

  // Takes in the listing of `folder` (its identity noted first), instead of
  // any earlier one.
  void NoteListing(const std::wstring& folder,
                   const std::vector<ListedEntry>& entries);

  // The entry `name` of the listed `folder` is a table of the run. Only
  // tables count as the other files that Keeps keeps a file for, however
  // often their folder is listed.
  void NoteTable(const std::wstring& folder, const std::wstring& name);

  // This run's copy now stands at `path`: no other file leads through it.
  void NotePlaced(const std::wstring& path);

  // Whether removing the entry at `path` would destroy or cut off a table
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
  bool Keeps(const std::wstring& path);

  // Whether every file the guard looked at has an id it can tell apart
  // from others. A file system that reports ids of 0 (WinFsp and Dokan
  // drives) does not, and a listed file whose id is not known yet might
  // not: then no short name may be deleted before its copy exists.
  bool TellsFilesApart() const {
    return !ids_unknown_ && unknown_files_.empty();
  }

 private:
  struct Entry {
    EntryIdentity identity;  // of the file it leads to; id maybe unknown
    bool link = false;
    bool indexed = false;  // a file whose id is known: in by_file_
    bool placed = false;   // a copy this run put there
    FileId index;          // its 64-bit index too, where a look gave another
  };
  struct Folder {
    std::wstring path;  // the spelling it was last listed by
    std::unordered_map<std::wstring, Entry> entries;
    std::uint64_t listing_print = 0;  // of its names and ids, as listed
    std::set<std::wstring> tables;    // the run's, by their names upper-cased
  };
  // A listed entry, by its folder and name.
  struct Place {
    const FolderKey* folder;
    const std::wstring* name;
  };

  Folder* FolderAt(const std::wstring& folder);
  // Whether the two are one folder, for the entry itself.
  bool OneFolder(const FolderKey& one, const FolderKey& other) const;
  void Unindex(const FolderKey& folder, const std::wstring& name,
               const Entry& entry);
  void LookAtUnknownFiles();

  KnownEntries& known_;
  std::map<FolderKey, Folder> folders_;
  // Each indexed entry by its file's id alone, whatever its volume.
  std::multimap<FileId, Place> by_file_;
  std::vector<Place> unknown_files_;  // listed files of unknown id
  bool ids_unknown_ = false;          // a look gave an id of 0
};

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_LINK_GUARD_H_
