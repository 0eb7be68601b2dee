// The file system of a Windows machine, on the wide-character Win32 API.
// Every path goes to the system in its extended-length form (SystemPath);
// reports name it as the user knows it.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/path_text.h"
#include "platform/utf16_text.h"
#include "platform/windows/attributes.h"
#include "platform/windows/copy.h"
#include "platform/windows/entry.h"
#include "platform/windows/entry_in.h"
#include "platform/windows/error_rules.h"
#include "platform/windows/identity.h"
#include "platform/windows/known_entries.h"
#include "platform/windows/link_guard.h"
#include "platform/windows/listing.h"
#include "platform/windows/named_paths.h"
#include "platform/windows/owed_delete.h"
#include "platform/windows/support.h"

namespace dbfshort {
namespace {

// Whether the entry `at`, with `attributes` its own, is a file entry
// (IsFileEntry): only a reparse point's tag is read.
bool IsFileEntryAt(const EntryIn& at, DWORD attributes) {
  return IsFileEntry(attributes,
                     IsReparsePoint(attributes) ? ReparseTagIn(at) : 0);
}

// The bare name of the entry at `system_path`.
std::wstring NameIn(const std::wstring& system_path) {
  return SplitSystemPath(system_path).second;
}

class ListedFolder : public Folder {
 public:
  ListedFolder(std::string path, std::wstring system_path, UniqueHandle folder,
               std::uint64_t volume, KnownEntries& known, LinkGuard& guard)
      : path_(std::move(path)),
        system_path_(std::move(system_path)),
        folder_(std::move(folder)),
        volume_(volume),
        known_(known),
        guard_(guard) {}

  std::vector<File> Files() override {
    std::vector<File> files;
    if (!folder_) return files;
    const std::vector<ListedEntry> entries =
        ReadFolder(folder_.get(), system_path_, path_, volume_);
    folder_.reset();
    known_.NoteListing(system_path_, entries);
    guard_.NoteListing(system_path_, entries);
    for (const ListedEntry& entry : entries) {
      const std::u16string name(entry.name.begin(), entry.name.end());
      // A name that Windows never allows (Wine lists Linux names as they
      // are) is no table: a path made from it would lead somewhere else.
      if (!IsWindowsFileName(name)) continue;
      if (entry.is_file) {
        files.emplace_back(Utf8FromUtf16(name));
      } else if (IsFolderEntry(entry.attributes, entry.reparse_tag)) {
        // A walk down never enters a link to a folder (a symbolic link, a
        // junction, a mount point), so that no loop can form; a cloud
        // placeholder is the folder it shows.
        subfolders_.push_back(Utf8FromUtf16(name));
      }
    }
    return files;
  }

  std::vector<std::string> SubFolders() override { return subfolders_; }

 private:
  std::string path_;
  std::wstring system_path_;
  UniqueHandle folder_;
  std::uint64_t volume_;
  KnownEntries& known_;
  LinkGuard& guard_;
  std::vector<std::string> subfolders_;
};

// The folder part of a UTF-8 path, as the user knows it.
std::string FolderText(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string(".")
                                        : path.substr(0, separator + 1);
}

// The folder of `path` as the user knows it, without the separator that
// ends it unless it is a drive's root.
std::string FolderOf(const std::string& path) {
  std::string folder = path.substr(0, path.find_last_of("\\/") + 1);
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/') &&
         folder[folder.size() - 2] != ':') {
    folder.pop_back();
  }
  return folder;
}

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

class RealFileSystem : public FileSystem {
 public:
  ~RealFileSystem() override {
    try {
      owed_delete_.Settle();
    } catch (const FileSystemError&) {
    }
    RemoveWorkFolders();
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
    UniqueHandle folder =
        OpenFolder(system_path, path,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    const std::uint64_t volume = known_.FolderIdentity(system_path)->volume;
    return std::make_unique<ListedFolder>(path, std::move(system_path),
                                          std::move(folder), volume, known_,
                                          guard_);
  }

  std::string GetAbsolutePathName(const std::string& path) override {
    return AbsolutePathName(path);
  }

  // A table named on the command line is known as a listed one is: its
  // folder's listing is read, for the link guard.
  PathEntry LookUp(const std::string& path) override {
    PathEntry entry = LookUpPath(path);
    if (entry.kind == PathKind::kFile) {
      const std::size_t separator = path.find_last_of("\\/");
      const std::string folder = separator == std::string::npos
                                     ? CurrentDirectory()
                                     : path.substr(0, separator + 1);
      GetFolder(folder)->Files();
    }
    return entry;
  }

  bool fileexists(const std::string& path) override {
    owed_delete_.Settle();
    const std::wstring system_path = SystemPath(path, "check", path);
    // The listing already looked at every entry of the folder.
    if (const KnownEntry* entry = known_.Find(system_path)) {
      return IsFileEntry(entry->attributes, entry->reparse_tag);
    }
    // An entry another program puts there meanwhile is still replaced by
    // the copy's move, as a delete would have made way for it.
    if (known_.SurelyAbsent(system_path)) return false;
    const EntryIn at{Enter(system_path, path).handle, NameIn(system_path)};
    const std::optional<DWORD> attributes = AttributesIn(at);
    if (!attributes) {
      if (IsNotFound(GetLastError())) return false;
      FailHere("check", path);
    }
    return IsFileEntryAt(at, *attributes);
  }

  // A file entry's removal is owed until the next call (OwedDelete).
  void deletefile(const std::string& path, bool force) override {
    owed_delete_.Settle();
    std::wstring system_path = SystemPath(path, "delete", path);
    DWORD attributes;
    const KnownEntry* const listed = known_.Find(system_path);
    if (listed != nullptr) {
      attributes = listed->attributes;
    } else {
      const std::optional<DWORD> found = AttributesIn(
          EntryIn{Enter(system_path, path).handle, NameIn(system_path)});
      if (!found) {
        // A file that is already gone (another run removed it) is deleted.
        if (IsNotFound(GetLastError())) return;
        FailHere("delete", path);
      }
      attributes = *found;
    }
    if (!force && IsReadOnly(attributes)) {
      FailWithError("delete", path, ERROR_ACCESS_DENIED);
    }
    if (guard_.Keeps(system_path)) {
      throw FileSystemError("delete", path, "a file in the folder links to it");
    }
    // A move over an entry keeps the entry's own name, so one that stands
    // in other letters (an old CAS.DBF for cas.dbf) goes first, and the
    // copy takes the short name as the rules spell it. No move replaces a
    // link to a folder.
    owed_delete_.Owe(EntryToDelete{path, std::move(system_path), attributes},
                     listed != nullptr && !IsDirectory(attributes));
  }

  std::unique_ptr<PendingCopy> OpenTable(
      const std::string& source, const std::string& destination) override {
    owed_delete_.Settle();
    const std::string operation = CopyOperation(source);
    const std::wstring system_destination =
        SystemPath(destination, operation, destination);
    const HeldFolder held = Enter(system_destination, destination);
    const auto [folder, name] =
        SplitSystemPath(SystemPath(source, operation, destination));
    // A table beside its short name is read through the held folder too;
    // any other by its path, in the system's own form of it.
    const EntryIn table = folder == held.path
                              ? EntryIn{held.handle, name}
                              : EntryIn{nullptr, NtPath(folder + name)};
    try {
      return std::make_unique<TableCopy>(source, table, WorkFolder(held),
                                         destination);
    } catch (const FileSystemError&) {
      FailIfReplaced();
      throw;
    }
  }

  void PrepareCopy(PendingCopy& copy) override {
    auto& table = static_cast<TableCopy&>(copy);
    if (const DWORD error = table.Make(buffer_)) {
      FailHere(CopyOperation(table.source()), table.destination(), error);
    }
    unflushed_.push_back(&table);
    table.WaitIn(&unflushed_);
  }

  void FlushCopies() override {
    // A copy whose flush fails is made again in its turn, and fails there.
    // Each flush takes its copy off the list.
    while (!unflushed_.empty()) unflushed_.front()->Flush();
  }

  void copyfile(PendingCopy& copy, const std::string& destination,
                bool overwrite) override {
    auto& table = static_cast<TableCopy&>(copy);
    const std::string operation = CopyOperation(table.source());
    const std::wstring system_path =
        SystemPath(destination, operation, destination);
    if (!table.flushed()) {
      // Made in its turn, after the delete, which makes room for it.
      owed_delete_.Settle();
      DWORD error = table.made() ? 0 : table.Make(buffer_);
      if (error == 0) error = table.Flush();
      if (error != 0) FailHere(operation, destination, error);
    }
    EntryIn at;
    const DWORD error =
        owed_delete_.MoveOnto(system_path, [&](bool replace) -> DWORD {
          // Entered after any delete owed elsewhere, which enters its own
          // folder.
          at = EntryIn{Enter(system_path, destination).handle,
                       NameIn(system_path)};
          return table.PlaceAt(at, overwrite || replace);
        });
    if (error != 0) {
      FailIfReplaced();
      FailCopy(operation, destination, at, error);
    }
    known_.NotePlaced(system_path, table.attributes());
    guard_.NotePlaced(system_path);
    placed_folders_.try_emplace(SplitSystemPath(system_path).first,
                                FolderText(destination));
  }

  void FlushNames() override {
    owed_delete_.Settle();
    // A folder's flush puts its new names on stable storage; a file system
    // or server that does not flush folders keeps them in its own journal.
    std::map<std::wstring, std::string> folders;
    folders.swap(placed_folders_);
    for (const auto& [system_path, path] : folders) {
      const UniqueHandle folder =
          OpenShared(system_path, FILE_LIST_DIRECTORY | FILE_ADD_FILE,
                     FILE_FLAG_BACKUP_SEMANTICS);
      if (folder && FlushFileBuffers(folder.get())) continue;
      const DWORD error = GetLastError();
      if (FolderFlushUnsupported(error, static_cast<bool>(folder))) continue;
      FailWithError("flush", path, error);
    }
    RemoveWorkFolders();
  }

 private:
  // Opens the folder at `system_path` (ending in a separator) to work in it,
  // sharing with others as `sharing` allows, and notes its identity. A
  // folder that its parent's listing showed, or that this run opened before,
  // must still be that very folder: one that was swapped for a link or for
  // another folder since fails, and nothing is read or written through it.
  // Only a folder named as a link from the start is reached through one.
  UniqueHandle OpenFolder(const std::wstring& system_path,
                          const std::string& path, DWORD sharing) {
    // Its id may be unknown, where the file system gives none in listings.
    const std::optional<EntryIdentity> listed_as =
        known_.ListedSubFolder(system_path);
    const bool listed = listed_as.has_value();
    const EntryIdentity* opened = known_.FolderIdentity(system_path);
    // Without its separator, the path names the entry itself, link or not;
    // a listed folder is never a drive's or a share's root.
    const std::wstring entry =
        listed ? system_path.substr(0, system_path.size() - 1) : system_path;
    const auto open = [&](DWORD flags) {
      const auto with = [&](DWORD share) {
        return UniqueHandle(CreateFileW(
            entry.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, share,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags,
            nullptr));
      };
      UniqueHandle folder = with(sharing);
      // Another program that holds it open for deletion keeps it from being
      // held: it is worked in all the same, checked as ever.
      if (!folder && GetLastError() == ERROR_SHARING_VIOLATION) {
        folder = with(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
      }
      if (!folder) FailWithLastError("open folder", path);
      return folder;
    };
    UniqueHandle folder = open(listed ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    std::optional<EntryIdentity> identity = IdentityOf(folder.get());
    if (!identity ||
        !GetFileInformationByHandleEx(folder.get(), FileAttributeTagInfo, &tag,
                                      sizeof tag)) {
      FailWithLastError("open folder", path);
    }
    bool replaced =
        (listed && (IsLinkEntry(tag.FileAttributes, tag.ReparseTag) ||
                    (listed_as->file.known() && *identity != *listed_as))) ||
        (opened != nullptr && *identity != *opened);
    if (!replaced && listed &&
        IsPlaceholder(tag.FileAttributes, tag.ReparseTag)) {
      // Opened again so that the filter that owns the placeholder (a cloud
      // provider) gives the listing its entries. It must still be the same
      // folder.
      const EntryIdentity placeholder = *identity;
      folder = open(0);
      identity = IdentityOf(folder.get());
      if (!identity) FailWithLastError("open folder", path);
      replaced = *identity != placeholder;
    }
    if (replaced) {
      throw FileSystemError("open folder", path,
                            "it was replaced during the run");
    }
    known_.NoteFolder(system_path, *identity);
    return folder;
  }

  // Opens the folder of `destination` again for its placement, checked as
  // at its listing, and holds it until the copies go elsewhere: while it is
  // open, Windows lets no other program move it away or remove it, so no
  // link can take its place.
  //
  // Every entry in it is then reached through that handle (Enter), so that
  // even where the folder moves all the same (under Wine, a Linux program
  // may), the run works in the folder it checked and never in whatever
  // took its path.
  HeldFolder EnterFolder(const std::wstring& system_folder,
                         const std::string& destination) {
    if (!placing_ || placing_path_ != system_folder) {
      placing_.reset();
      placing_path_.clear();
      placing_ = OpenFolder(system_folder, FolderOf(destination),
                            FILE_SHARE_READ | FILE_SHARE_WRITE);
      placing_path_ = system_folder;
      placing_text_ = FolderOf(destination);
    }
    return HeldFolder{placing_.get(), placing_path_};
  }

  // The folder of the entry at `system_path` (`path` as the user knows it),
  // entered.
  HeldFolder Enter(const std::wstring& system_path, const std::string& path) {
    return EnterFolder(SplitSystemPath(system_path).first, path);
  }

  // Ends the run when the folder being placed into no longer stands at its
  // path, the one thing a step in it that fails may be owed to.
  void FailIfReplaced() const {
    if (!placing_) return;
    const UniqueHandle now = OpenShared(placing_path_, FILE_READ_ATTRIBUTES,
                                        FILE_FLAG_BACKUP_SEMANTICS);
    const std::optional<EntryIdentity> held = IdentityOf(placing_.get());
    const std::optional<EntryIdentity> found =
        now ? IdentityOf(now.get()) : std::nullopt;
    if (held && (!found || *found != *held)) {
      throw FileSystemError("open folder", placing_text_,
                            "it was replaced during the run");
    }
  }

  // Fails `operation` on `path` with `error` (the last error by default),
  // unless the folder it happened in was replaced meanwhile.
  [[noreturn]] void FailHere(const std::string& operation,
                             const std::string& path, DWORD error) const {
    FailIfReplaced();
    FailWithError(operation, path, error);
  }
  [[noreturn]] void FailHere(const std::string& operation,
                             const std::string& path) const {
    FailHere(operation, path, GetLastError());
  }

  // Removes `entry` now, reporting a failure as its delete.
  void DeleteNow(const EntryToDelete& entry) {
    const HeldFolder held = Enter(entry.system_path, entry.path);
    const DWORD error =
        RemoveEntry(EntryIn{held.handle, NameIn(entry.system_path)},
                    entry.attributes, WorkFolder(held));
    if (error == kUnremovableLink) {
      throw FileSystemError(
          "delete", entry.path,
          "a link to a folder that this system would remove with the folder");
    }
    if (error != 0) FailHere("delete", entry.path, error);
  }

  // Where the files in the making for `folder` are made: in a folder of the
  // run's own inside it (WorkFolderIn), made on first need, so that they
  // never crowd the folder itself. There each new name would cost a search
  // through all of it under Wine (which looks for a name in every case), and
  // an 8.3 name made alongside on Windows. Where no such folder can be made,
  // the folder itself.
  //
  // It is made through the folder's handle and held open, and everything in
  // it is reached through its own handle.
  HeldFolder WorkFolder(const HeldFolder& folder) {
    auto [work, added] = work_folders_.try_emplace(folder.path);
    WorkFolderHeld& held = work->second;
    if (added) {
      const std::wstring own = WorkFolderIn(folder.path);
      held.name =
          own.substr(folder.path.size(), own.size() - folder.path.size() - 1);
      held.parent = DuplicateOf(folder.handle);
      // Only one made here: one found there might lead anywhere.
      held.handle = OpenIn(
          EntryIn{folder.handle, held.name},
          FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE,
          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_CREATE,
          FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT);
      const std::optional<EntryIdentity> identity =
          held.handle ? IdentityOf(held.handle.get()) : std::nullopt;
      if (identity) {
        held.identity = *identity;
        held.path = own;
        held.own = true;
      } else {
        held.handle = DuplicateOf(folder.handle);
        held.path = folder.path;
      }
    }
    if (!held.handle) FailHere("open folder", placing_text_);
    return HeldFolder{held.handle.get(), held.path};
  }

  // Removes the work folders, empty once every copy is placed or gone. A
  // file deleted while another program holds it keeps its name until that
  // program lets go (where the file system has no POSIX deletes), so a
  // folder that is not empty yet is tried again for a short while.
  void RemoveWorkFolders() {
    for (auto& [folder, work] : work_folders_) {
      ForgetTemporaryNumbers(work.path);
      if (!work.own) continue;
      work.handle.reset();
      for (int retry = 0;
           WorkFolderStays(work.parent.get(), work.name, work.identity);
           ++retry) {
        const std::optional<std::uint32_t> wait =
            BackoffWait(retry, kWorkFolderBudgetMs);
        if (!wait) break;
        Sleep(*wait);
      }
    }
    work_folders_.clear();
  }

  struct WorkFolderHeld {
    UniqueHandle parent;  // the folder it is in
    UniqueHandle handle;
    std::wstring name;
    std::wstring path;  // ends in a separator
    EntryIdentity identity;
    bool own = false;  // made by this run, not the folder itself
  };

  KnownEntries known_;
  LinkGuard guard_{known_};
  UniqueHandle placing_;  // the folder being placed into
  std::wstring placing_path_;
  std::string placing_text_;  // as the user knows it
  std::map<std::wstring, WorkFolderHeld> work_folders_;
  OwedDelete owed_delete_{
      [this](const EntryToDelete& entry) { DeleteNow(entry); }};
  std::vector<TableCopy*> unflushed_;
  std::map<std::wstring, std::string> placed_folders_;
  std::vector<char> buffer_;
};

}  // namespace

std::unique_ptr<FileSystem> MakeRealFileSystem() {
  return std::make_unique<RealFileSystem>();
}

}  // namespace dbfshort
