// The file system of a Windows machine, on the wide-character Win32 API.
// Every path goes to the system in its extended-length form (SystemPath);
// reports name it as the user knows it.

#include <windows.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/path_text.h"
#include "platform/utf16_text.h"
#include "platform/windows/attributes.h"
#include "platform/windows/copy.h"
#include "platform/windows/current_directory.h"
#include "platform/windows/entry.h"
#include "platform/windows/entry_in.h"
#include "platform/windows/error_rules.h"
#include "platform/windows/error_text.h"
#include "platform/windows/handles.h"
#include "platform/windows/held_folders.h"
#include "platform/windows/known_entries.h"
#include "platform/windows/link_guard.h"
#include "platform/windows/listed_folder.h"
#include "platform/windows/listing.h"
#include "platform/windows/listing_store.h"
#include "platform/windows/named_paths.h"
#include "platform/windows/owed_delete.h"
#include "platform/windows/placed_names.h"
#include "platform/windows/side_by_side.h"
#include "platform/windows/system_paths.h"
#include "platform/windows/waits.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/work_folders.h"

namespace dbfshort::windows_layer {
namespace {

// Whether the entry `at`, with `attributes` its own, is a file entry
// (IsFileEntry): only a reparse point's tag is read.
bool IsFileEntryAt(const EntryIn& at, DWORD attributes) {
  return IsFileEntry(attributes,
                     IsReparsePoint(attributes) ? ReparseTagIn(at) : 0);
}

// The report for a short name that is another file's 8.3 alias: a move
// over it or a delete of it would replace or remove that file.
constexpr const char* kAliasOfAnother =
    "the 8.3 alias of another file in the folder";

[[noreturn]] void FailCopy(const std::string& operation,
                           const std::string& destination, const EntryIn& at,
                           DWORD error) {
  // Where a directory stands, the move would only say "access denied".
  const std::optional<DWORD> found = AttributesIn(at);
  if (found && !IsFileEntryAt(at, *found)) {
    throw FileSystemError(operation, destination, "Is a directory");
  }
  FailWithError(operation, destination, error);
}

// A folder entered for placement. What it holds outlives it while a delete
// in it is owed.
struct EnteredFolder : PlacementFolder {
  explicit EnteredFolder(std::shared_ptr<PlacingFolder> held)
      : held(std::move(held)) {}
  const std::shared_ptr<PlacingFolder> held;
};

PlacingFolder& HeldIn(PlacementFolder& folder) {
  return *static_cast<EnteredFolder&>(folder).held;
}

// A table's copy, and the folder it is placed in, which outlives it.
class CopyIn final : public TableCopy {
 public:
  CopyIn(PlacingFolder& folder, std::string source, const EntryIn& table,
         const WorkFolder& work, std::string destination,
         std::wstring destination_name)
      : TableCopy(std::move(source), table, work, std::move(destination),
                  std::move(destination_name)),
        folder_(folder) {}

  PlacingFolder& folder() const { return folder_; }

 private:
  PlacingFolder& folder_;
};

// The bare name of the entry at `path`, in the form the system takes; a
// name with no such form fails `operation` on `path`.
std::wstring NameOf(const std::string& path, const std::string& operation) {
  const std::optional<std::u16string> name =
      Utf16FromUtf8(SplitFolderAndName(path, PathStyle::kWindows).name);
  if (!name) FailWithError(operation, path, ERROR_NO_UNICODE_TRANSLATION);
  return std::wstring(name->begin(), name->end());
}

class RealFileSystem : public FileSystem {
 public:
  ~RealFileSystem() override {
    try {
      owed_delete_.Settle();
    } catch (const FileSystemError&) {
    }
    try {
      placed_names_.FlushAll();
    } catch (const FileSystemError&) {
    }
  }

  std::string CurrentDirectory() override {
    const std::optional<std::wstring> directory = ReadCurrentDirectory();
    if (!directory) FailWithLastError("read current directory", ".");
    return Utf8FromWide(*directory);
  }

  PathStyle Style() const override { return PathStyle::kWindows; }

  std::unique_ptr<Folder> GetFolder(const std::string& path) override {
    owed_delete_.Settle();
    std::wstring system_path = SystemPath(path, "open folder", path);
    if (system_path.back() != L'\\') system_path += L'\\';
    Spelling& spelling = listings_.SpellingOf(system_path);
    UniqueHandle folder = folders_.OpenFolder(
        spelling, system_path, path,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    return std::make_unique<ListedFolder>(
        path, std::move(system_path), spelling, std::move(folder), listings_);
  }

  std::string GetAbsolutePathName(const std::string& path) override {
    return AbsolutePathName(path);
  }

  // A table named on the command line is known as a listed one is: its
  // folder's listing is read, for the link guard.
  PathEntry LookUp(const std::string& path) override {
    PathEntry entry = LookUpPath(path);
    if (entry.kind == PathKind::kFile) {
      const std::string_view name =
          SplitFolderAndName(path, PathStyle::kWindows).name;
      // The folder as named, with the separator that ends it.
      const std::string folder =
          name.size() == path.size()
              ? CurrentDirectory()
              : path.substr(0, path.size() - name.size());
      const std::unique_ptr<Folder> listed = GetFolder(folder);
      listed->Files();
      listed->IsFile(std::string(name));
    }
    return entry;
  }

  std::unique_ptr<PlacementFolder> EnterFolder(
      const std::string& path) override {
    owed_delete_.Settle();
    return std::make_unique<EnteredFolder>(folders_.Enter(path));
  }

  bool fileexists(PlacementFolder& folder, const std::string& path) override {
    owed_delete_.Settle();
    const PlacingFolder& held = HeldIn(folder);
    const std::wstring name = NameOf(path, "check");
    // The listing already looked at every entry of the folder.
    if (const KnownEntry* entry = KnownEntries::Find(held.known, name)) {
      return IsFileEntry(entry->attributes, entry->reparse_tag);
    }
    // An entry another program puts there meanwhile is still replaced by
    // the copy's move, as a delete would have made way for it.
    if (KnownEntries::SurelyAbsent(held.known, name)) return false;
    const EntryIn at{held.handle.get(), name};
    const std::optional<DWORD> attributes = AttributesIn(at);
    if (!attributes) {
      if (IsNotFound(GetLastError())) return false;
      folders_.FailHere(held, "check", path);
    }
    return IsFileEntryAt(at, *attributes);
  }

  // A file entry's removal is owed until the next call (OwedDelete). A
  // read-only file is removed too: every delete is forced.
  void deletefile(PlacementFolder& folder, const std::string& path,
                  [[maybe_unused]] bool force) override {
    assert(force);
    owed_delete_.Settle();
    const std::shared_ptr<PlacingFolder>& held =
        static_cast<EnteredFolder&>(folder).held;
    const std::wstring name = NameOf(path, "delete");
    if (placed_names_.Holds(name)) placed_names_.FlushAll();
    if (KnownEntries::ReachesAnotherThroughAlias(held->known, name)) {
      throw FileSystemError("delete", path, kAliasOfAnother);
    }
    DWORD attributes;
    const KnownEntry* const listed = KnownEntries::Find(held->known, name);
    if (listed != nullptr) {
      attributes = listed->attributes;
    } else {
      const std::optional<DWORD> found =
          AttributesIn(EntryIn{held->handle.get(), name});
      if (!found) {
        // A file that is already gone (another run removed it) is deleted.
        if (IsNotFound(GetLastError())) return;
        folders_.FailHere(*held, "delete", path);
      }
      attributes = *found;
    }
    if (guard_.Keeps(held->known, name)) {
      throw FileSystemError("delete", path, "a file in the folder links to it");
    }
    // A move over an entry keeps the entry's own name, so one that stands
    // in other letters (an old CAS.DBF for cas.dbf) goes first, and the
    // copy takes the short name as the rules spell it. No move replaces a
    // link to a folder.
    held->named = true;
    owed_delete_.Owe(
        EntryToDelete{path, held->known.system_path + name, attributes, held},
        listed != nullptr && !IsDirectory(attributes));
  }

  // The table is an entry of `folder` too, read through its handle.
  std::unique_ptr<PendingCopy> OpenTable(
      PlacementFolder& folder, const std::string& source,
      const std::string& destination) override {
    owed_delete_.Settle();
    PlacingFolder& held = HeldIn(folder);
    const std::string operation = CopyOperation(source);
    const EntryIn table{held.handle.get(), NameOf(source, operation)};
    std::wstring destination_name = NameOf(destination, operation);
    try {
      return std::make_unique<CopyIn>(held, source, table,
                                      folders_.WorkFolderOf(held), destination,
                                      std::move(destination_name));
    } catch (const FileSystemError&) {
      folders_.FailIfReplaced(held);
      throw;
    }
  }

  void PrepareCopy(PendingCopy& copy) override {
    owed_delete_.Settle();
    auto& table = static_cast<CopyIn&>(copy);
    if (const DWORD error = table.Make(buffer_)) {
      folders_.FailHere(table.folder(), CopyOperation(table.source()),
                        table.destination(), error);
    }
    unflushed_.push_back(&table);
    table.WaitIn(&unflushed_);
  }

  // Where the guard cannot tell files apart, every copy exists before its
  // short name goes, so that a name it could not prove to be another file
  // than a table loses nothing.
  bool MayDeleteBeforeCopy() const override { return guard_.TellsFilesApart(); }

  std::size_t MostCopiesPerBatch() const override { return kCopiesHeldAtOnce; }

  void FlushCopies() override {
    owed_delete_.Settle();
    // Side by side; a copy whose flush fails is made again in its turn, and
    // fails there.
    std::vector<TableCopy*> copies;
    copies.swap(unflushed_);
    for (TableCopy* const copy : copies) copy->WaitIn(nullptr);
    std::vector<DWORD> errors(copies.size());
    side_by_side_.Run(copies.size(), [&](std::size_t copy) {
      errors[copy] = copies[copy]->FlushData();
    });
    for (std::size_t copy = 0; copy < copies.size(); ++copy) {
      copies[copy]->NoteFlush(errors[copy]);
    }
  }

  // Whatever stands at `destination` is replaced: every copy overwrites.
  void copyfile(PlacementFolder& folder, PendingCopy& copy,
                const std::string& destination,
                [[maybe_unused]] bool overwrite) override {
    assert(overwrite);
    PlacingFolder& held = HeldIn(folder);
    auto& table = static_cast<TableCopy&>(copy);
    const std::string operation = CopyOperation(table.source());
    if (!table.flushed()) {
      // Made in its turn, after the delete, which makes room for it. A file
      // system takes the room that a delete or a move over an old copy
      // frees only once it has put that step in its journal or log on
      // disk (ext4's commit), so the names placed so far are flushed first
      // and the folder once the delete is done.
      placed_names_.FlushAll();
      owed_delete_.Settle();
      if (held.flushable) FlushFileBuffers(held.handle.get());
      DWORD error = table.made() ? 0 : table.Make(buffer_);
      if (error == 0) error = table.Flush();
      if (error != 0) folders_.FailHere(held, operation, destination, error);
    }
    const std::wstring& name = table.destination_name();
    // A copy this batch placed at that name already is let go first.
    if (placed_names_.Holds(name)) placed_names_.FlushAll();
    if (KnownEntries::ReachesAnotherThroughAlias(held.known, name)) {
      throw FileSystemError(operation, destination, kAliasOfAnother);
    }
    const EntryIn at{held.handle.get(), name};
    const DWORD error =
        owed_delete_.MoveOnto(held.known.system_path + name,
                              [&]() -> DWORD { return table.PlaceAt(at); });
    if (error != 0) {
      folders_.FailIfReplaced(held);
      FailCopy(operation, destination, at, error);
    }
    bytes_placed_ += table.Size();
    listings_.NotePlaced(held.known.key, name, table.attributes());
    held.named = true;
    placed_names_.Add(table.TakePlaced(), name, destination);
  }

  void FlushNames(const std::vector<PlacementFolder*>& folders) override {
    owed_delete_.Settle();
    placed_names_.FlushAll();
    // A folder's flush puts its new names on stable storage; a file system
    // or server that does not flush folders keeps them in its own journal.
    for (PlacementFolder* const folder : folders) {
      PlacingFolder& held = HeldIn(*folder);
      // Once tried, a flush is not tried again for the same names (as after
      // a failure, where the run flushes what it placed once more): another
      // program's hold would be waited for twice.
      if (!held.named) continue;
      held.named = false;
      // Through the handle that holds it where that may flush, so that no
      // other program's hold can refuse a second open.
      if (held.flushable) {
        const DWORD error =
            FlushFileBuffers(held.handle.get()) ? 0 : GetLastError();
        if (error == 0 || FolderFlushUnsupported(error, true)) continue;
        FailWithError("flush", held.path, error);
      }
      // Another program that holds it without sharing its writing may let
      // go within seconds.
      UniqueHandle opened;
      DWORD error = RetryWhileHeld([&] {
        opened = OpenShared(held.known.system_path,
                            FILE_LIST_DIRECTORY | FILE_ADD_FILE,
                            FILE_FLAG_BACKUP_SEMANTICS);
        return opened ? DWORD{0} : GetLastError();
      });
      if (opened) error = FlushFileBuffers(opened.get()) ? 0 : GetLastError();
      if (error == 0 ||
          FolderFlushUnsupported(error, static_cast<bool>(opened))) {
        continue;
      }
      FailWithError("flush", held.path, error);
    }
  }

  std::uint64_t BytesPlaced() const override { return bytes_placed_; }

 private:
  // Removes `entry` now, reporting a failure as its delete.
  void DeleteNow(const EntryToDelete& entry) {
    PlacingFolder& held =
        *std::static_pointer_cast<PlacingFolder>(entry.folder);
    const DWORD error = RemoveEntry(
        EntryIn{held.handle.get(),
                entry.system_path.substr(held.known.system_path.size())},
        entry.attributes, folders_.WorkFolderOf(held));
    if (error == kReachedThroughAlias) {
      throw FileSystemError("delete", entry.path, kAliasOfAnother);
    }
    if (error == kUnremovableLink) {
      throw FileSystemError(
          "delete", entry.path,
          "a link to a folder that this system would remove with the folder");
    }
    if (error != 0) folders_.FailHere(held, "delete", entry.path, error);
  }

  ListingStore listings_;
  KnownEntries known_{listings_};
  LinkGuard guard_{listings_};
  HeldFolders folders_{listings_, known_};
  OwedDelete owed_delete_{
      [this](const EntryToDelete& entry) { DeleteNow(entry); }};
  std::vector<TableCopy*> unflushed_;
  SideBySide side_by_side_{kFlushesAtOnce};
  PlacedNames placed_names_{side_by_side_};
  std::vector<char> buffer_;
  std::uint64_t bytes_placed_ = 0;
};

}  // namespace
}  // namespace dbfshort::windows_layer

namespace dbfshort {

std::unique_ptr<FileSystem> MakeRealFileSystem() {
  return std::make_unique<windows_layer::RealFileSystem>();
}

}  // namespace dbfshort
