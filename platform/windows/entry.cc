// Folder entries replaced and removed as themselves.

#include "platform/windows/entry.h"

#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "platform/windows/alias_rule.h"
#include "platform/windows/attributes.h"
#include "platform/windows/error_rules.h"
#include "platform/windows/handles.h"
#include "platform/windows/identity.h"
#include "platform/windows/waits.h"
#include "platform/windows/wide_text.h"

namespace dbfshort::windows_layer {
namespace {

// The extended rename (Windows 10 1809 on): its class and flags, which not
// every SDK names.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;
constexpr DWORD kRenameIgnoreReadOnly = 0x40;

// Learned at the first move on each volume: older systems, Wine among
// them, and some file systems (FAT, exFAT, many servers) do not take the
// extended rename, and so cannot replace a read-only file without its bit
// cleared first. Known by the volume's serial, so that one such folder
// leaves the moves on every other volume as they are.
std::set<DWORD> volumes_refusing_extended_rename;

bool ExtendedRenameRefused(DWORD volume) {
  return volumes_refusing_extended_rename.count(volume) != 0;
}

bool Rename(HANDLE file, const EntryIn& destination, bool replace,
            DWORD volume) {
  DWORD error = ERROR_INVALID_FUNCTION;
  if (!ExtendedRenameRefused(volume)) {
    const DWORD flags = (replace ? kRenameReplaceIfExists : 0) |
                        kRenamePosixSemantics | kRenameIgnoreReadOnly;
    error = RenameTo(file, destination, /*extended=*/true, flags, replace);
    if (error != 0 && ExtendedFormRefused(error)) {
      volumes_refusing_extended_rename.insert(volume);
    }
  }
  if (ExtendedRenameRefused(volume)) {
    error = RenameTo(file, destination, /*extended=*/false, 0, replace);
  }
  SetLastError(error);
  return error == 0;
}

// `attributes` with the read-only bit cleared, in the form the system takes
// (it wants FILE_ATTRIBUTE_NORMAL for none at all).
DWORD WritableAttributes(DWORD attributes) {
  const DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY;
  return writable == 0 ? FILE_ATTRIBUTE_NORMAL : writable;
}

bool SetAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO change{};  // times of zero stay as they are
  change.FileAttributes = attributes;
  return SetFileInformationByHandle(file, FileBasicInfo, &change,
                                    sizeof change);
}

constexpr ULONG kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `entry` itself (never what a link leads to) for `access`, sharing
// everything.
UniqueHandle OpenEntryItself(const EntryIn& entry, ACCESS_MASK access) {
  return OpenIn(entry, access, kShareAll, FILE_OPEN,
                FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
}

UniqueHandle OpenEntryAttributes(const EntryIn& entry) {
  return OpenEntryItself(entry, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
}

// Clears the read-only bit of the open `entry` when it is neither a link
// nor a file with other names (which share their attributes with it). Gives
// the attributes it had, or 0 when it changed nothing.
DWORD ClearReadOnlyOf(HANDLE entry) {
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(entry, FileBasicInfo, &basic,
                                    sizeof basic) ||
      !GetFileInformationByHandleEx(entry, FileStandardInfo, &standard,
                                    sizeof standard)) {
    return 0;
  }
  const DWORD attributes = basic.FileAttributes;
  if (!IsReadOnly(attributes) || IsDirectory(attributes) ||
      IsReparsePoint(attributes) || standard.NumberOfLinks != 1) {
    return 0;
  }
  return SetAttributes(entry, WritableAttributes(attributes)) ? attributes : 0;
}

// The same for the file `at`, whose handle goes before the move: a file
// held open cannot be replaced.
DWORD ClearReadOnly(const EntryIn& at) {
  const UniqueHandle entry = OpenEntryAttributes(at);
  return entry ? ClearReadOnlyOf(entry.get()) : 0;
}

void RestoreAttributes(const EntryIn& at, DWORD attributes) {
  if (const UniqueHandle entry = OpenEntryAttributes(at)) {
    SetAttributes(entry.get(), attributes);
  }
}

// Whether the open `entry` is a plain folder: one may have taken the place
// of the file that stood there when its folder was listed.
bool IsPlainFolderOpen(HANDLE entry) {
  FILE_BASIC_INFO basic;
  return GetFileInformationByHandleEx(entry, FileBasicInfo, &basic,
                                      sizeof basic) &&
         IsPlainFolder(basic.FileAttributes);
}

// Whether a plain folder stands `at`, which no move ever replaces.
bool IsPlainFolderAt(const EntryIn& at) {
  const std::optional<DWORD> attributes = AttributesIn(at);
  return attributes && IsPlainFolder(*attributes);
}

// The extended delete (Windows 10 1607 on, NTFS): its class and flags,
// which not every SDK names.
constexpr auto kFileDispositionInfoEx =
    static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;

// Marks the open `file` for deletion with the extended call and `flags`,
// or with the older call where `flags` is 0. Returns 0 or the error.
DWORD MarkForDeletion(HANDLE file, DWORD flags) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  const bool marked =
      flags == 0 ? SetFileInformationByHandle(file, FileDispositionInfo,
                                              &disposition, sizeof disposition)
                 : SetFileInformationByHandle(file, kFileDispositionInfoEx,
                                              &flags, sizeof flags);
  return marked ? 0 : GetLastError();
}

// Deletes the open file `file`. With POSIX semantics, where the file system
// has them, its name goes when the handle closes, even while another program
// still has it open; otherwise once every handle is closed. A read-only file
// goes too: the newest call ignores the bit (Windows 10 1809 on), and
// elsewhere the bit is cleared first, on `own` files of the run always, on
// others only where it is neither a link nor has other names, and put back
// if the file still cannot go. A POSIX delete refused for a mapped view of
// the file is tried in the plain form. Returns 0 or the error.
DWORD DeleteOpenFile(HANDLE file, bool own) {
  // Newest first: each older system or file system refuses the forms it
  // does not know.
  constexpr DWORD kForms[] = {kDispositionDelete | kDispositionPosixSemantics |
                                  kDispositionIgnoreReadOnly,
                              kDispositionDelete | kDispositionPosixSemantics,
                              0};
  DWORD error = 0;
  bool bit_tried = false;
  DWORD cleared = 0;  // the attributes before the read-only bit was cleared
  for (const DWORD flags : kForms) {
    error = MarkForDeletion(file, flags);
    if (error == ERROR_ACCESS_DENIED && !bit_tried) {
      bit_tried = true;
      if (own) {
        SetAttributes(file, FILE_ATTRIBUTE_NORMAL);
        error = MarkForDeletion(file, flags);
      } else if ((cleared = ClearReadOnlyOf(file)) != 0) {
        error = MarkForDeletion(file, flags);
      }
    }
    if (error == 0) return 0;
    if (flags == 0 || !TriesOlderDeleteForm(error)) break;
  }
  if (cleared != 0) SetAttributes(file, cleared);
  return error;
}

bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The name the system gives the open `file`, from its volume's root.
// With `which` the normalized class, every 8.3 alias on the way is the long
// name it stands for.
std::optional<std::wstring> NameOf(
    HANDLE file, FILE_INFO_BY_HANDLE_CLASS which = FileNameInfo) {
  std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) +
                                    MAX_PATH * sizeof(wchar_t));
  for (;;) {
    if (GetFileInformationByHandleEx(file, which, buffer.data(),
                                     static_cast<DWORD>(buffer.size()))) {
      const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
      return std::wstring(info->FileName,
                          info->FileNameLength / sizeof(wchar_t));
    }
    if (GetLastError() != ERROR_MORE_DATA || buffer.size() > 1 << 20) {
      return std::nullopt;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The name of the open `entry` in its folder, where it is the entry `at`
// itself; nothing where it is a file that a link there leads to: under Wine
// a handle opened through a Linux link is the file it leads to, whatever
// the flags, and bears that file's name.
std::optional<std::wstring> OwnNameIfItself(HANDLE entry, const EntryIn& at) {
  const std::optional<std::wstring> entry_name = NameOf(entry);
  std::optional<std::wstring> folder_name = NameOf(at.folder);
  if (!entry_name || !folder_name) return std::nullopt;
  if (folder_name->empty() || folder_name->back() != L'\\') {
    *folder_name += L'\\';
  }
  // Names ignore case: the name may stand in other letters than asked for.
  if (entry_name->size() != folder_name->size() + at.name.size() ||
      !SameIgnoringCase(*entry_name, *folder_name + at.name)) {
    return std::nullopt;
  }
  return entry_name->substr(folder_name->size());
}

// FileNormalizedNameInfo (Windows 10 on), which not every SDK names.
constexpr auto kFileNormalizedNameInfo =
    static_cast<FILE_INFO_BY_HANDLE_CLASS>(24);

// Whether the open `entry`, opened by the name `own`, was reached through
// its 8.3 alias: a file opened so bears the name it was opened by, and its
// normalized name its long one. Where the system gives no normalized name,
// the folder's listing alone tells (KnownEntries).
bool OpenedThroughAlias(HANDLE entry, const std::wstring& own) {
  const std::optional<std::wstring> normalized =
      NameOf(entry, kFileNormalizedNameInfo);
  if (!normalized) return false;
  const std::size_t separator = normalized->find_last_of(L'\\');
  const std::wstring long_name = separator == std::wstring::npos
                                     ? *normalized
                                     : normalized->substr(separator + 1);
  const std::wstring upper_own = UpperCase(own);
  return ReachedThroughAlias(upper_own, UpperCase(long_name), upper_own);
}

// Removes the entry `at` by a move of an empty file of ours from `work`
// over it, which goes when closed. Shared with no one, the empty
// file cannot be held open by another program, and nothing is left at the
// name.
DWORD ReplaceWithEmptyFile(const EntryIn& at, const WorkFolder& work) {
  const UniqueHandle empty =
      CreateTemporaryFile(work, FILE_ATTRIBUTE_NORMAL, FILE_DELETE_ON_CLOSE);
  if (!empty) return GetLastError();
  return MoveOver(empty.get(), at, /*replace=*/true, work.volume);
}

// Whether the open `entry` no longer stands `at` its name: nothing is there,
// or another file is. A racing run that removed it has done the delete.
bool GoneFrom(HANDLE entry, const EntryIn& at) {
  const UniqueHandle now = OpenEntryItself(at, FILE_READ_ATTRIBUTES);
  if (!now) return IsNotFound(GetLastError());
  const std::optional<EntryIdentity> held = IdentityOf(entry);
  const std::optional<EntryIdentity> found = IdentityOf(now.get());
  return held && found && held->file.known() && *held != *found;
}

// Moves the open `entry` (`at`, its own spelling) into `work` under
// a temporary name, and deletes it there. The name at `path` holds the entry
// until the move, and nothing after it; a crash in between leaves the entry,
// whole, as a temporary. It needs no new file, so it works on a disk with no
// room left. Returns 0 or the error, and then the entry is back `at` its
// name.
DWORD MoveAwayAndDelete(HANDLE entry, const EntryIn& at,
                        const WorkFolder& work) {
  EntryIn temporary{work.handle, L""};
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0;
       attempt < kFreshNameAttempts &&
       (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
       ++attempt) {
    temporary.name = work.names->Next();
    error = MoveOver(entry, temporary, /*replace=*/false, work.volume);
  }
  // A disk with no room left may have none for the new name in the work
  // folder (under Wine on ext4, a folder's new entry can need a block of
  // its own): the file is deleted at its own name, which takes no room and
  // leaves that name with the old file or nothing.
  if (IsDiskFull(error) && DeleteOpenFile(entry, /*own=*/false) == 0) return 0;
  // Under Wine a move of a file that another run has moved away or deleted
  // meanwhile finds nothing to move.
  if (error != 0) return GoneFrom(entry, at) ? 0 : error;
  error = DeleteOpenFile(entry, /*own=*/false);
  // A read-only file with other names keeps its bit, and where the system
  // cannot delete it so, a move over the name takes away that name alone.
  if (error != 0) error = ReplaceWithEmptyFile(temporary, work);
  if (error != 0) MoveOver(entry, at, /*replace=*/false, work.volume);
  return error;
}

}  // namespace

DWORD MoveOver(HANDLE file, const EntryIn& destination, bool replace,
               DWORD volume) {
  DWORD cleared = 0;  // the attributes before a read-only bit was cleared
  DWORD error = 0;
  for (int attempt = 0;; ++attempt) {
    if (Rename(file, destination, replace, volume)) {
      error = 0;
      break;
    }
    error = GetLastError();
    if (!replace ||
        (!RefusedByReadOnlyTarget(error) && error != ERROR_SHARING_VIOLATION) ||
        attempt == kRaceAttempts || IsPlainFolderAt(destination)) {
      break;
    }
    if (ClearReadOnlyBeforeRetry(error, !ExtendedRenameRefused(volume),
                                 cleared != 0)) {
      // A racing run may put its own read-only copy there meanwhile: each
      // attempt takes the file as it finds it.
      if (const DWORD before = ClearReadOnly(destination)) {
        cleared = before;
        continue;
      }
    }
    WaitBeforeAttempt(attempt);
  }
  if (error != 0 && cleared != 0) RestoreAttributes(destination, cleared);
  return error;
}

UniqueHandle CreateTemporaryFile(const WorkFolder& folder, DWORD attributes,
                                 ULONG options) {
  for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
    UniqueHandle file(OpenIn(EntryIn{folder.handle, folder.names->Next()},
                             GENERIC_WRITE | DELETE, 0, FILE_CREATE,
                             FILE_NON_DIRECTORY_FILE | options, attributes));
    if (file) return file;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return UniqueHandle();
}

bool DeleteOwnFile(HANDLE file) {
  return DeleteOpenFile(file, /*own=*/true) == 0;
}

void DeleteOwnEntry(const EntryIn& entry) {
  const UniqueHandle file =
      OpenIn(entry, DELETE | FILE_WRITE_ATTRIBUTES, kShareAll, FILE_OPEN,
             FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT |
                 FILE_OPEN_FOR_BACKUP_INTENT);
  if (file) DeleteOwnFile(file.get());
}

DWORD RemoveEntry(const EntryIn& at, DWORD attributes, const WorkFolder& work) {
  if (IsPlainFolder(attributes)) return ERROR_ACCESS_DENIED;  // never removed
  if (IsDirectory(attributes)) {
    // A link the system knows as itself goes as itself, whatever it leads
    // to; one whose kind the system does not say would be followed.
    if (ReparseTagIn(at) == 0) return kUnremovableLink;
    const UniqueHandle link = OpenEntryItself(at, DELETE);
    const DWORD error =
        link ? MarkForDeletion(link.get(), /*flags=*/0) : GetLastError();
    return IsNotFound(error) ? 0 : error;
  }
  // The entry itself, never what a link leads to; another program that
  // holds it without sharing may let go within seconds.
  UniqueHandle entry;
  const DWORD error = RetryWhileHeld([&] {
    entry = OpenEntryItself(
        at, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    return entry ? DWORD{0} : GetLastError();
  });
  if (!entry) return IsNotFound(error) ? 0 : error;
  if (IsPlainFolderOpen(entry.get())) return ERROR_ACCESS_DENIED;
  if (const std::optional<std::wstring> own =
          OwnNameIfItself(entry.get(), at)) {
    if (OpenedThroughAlias(entry.get(), *own)) return kReachedThroughAlias;
    return MoveAwayAndDelete(entry.get(), EntryIn{at.folder, *own}, work);
  }
  // Moved away by a racing run since it was opened.
  if (GoneFrom(entry.get(), at)) return 0;
  entry.reset();
  // Under Wine a Linux link: only a move onto its name acts on the link.
  return ReplaceWithEmptyFile(at, work);
}

}  // namespace dbfshort::windows_layer
