#include "platform/windows/entry.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/windows/error_rules.h"
#include "platform/windows/identity.h"

namespace dbfshort {
namespace {

static_assert(kErrorInvalidFunction == ERROR_INVALID_FUNCTION &&
              kErrorAccessDenied == ERROR_ACCESS_DENIED &&
              kErrorSharingViolation == ERROR_SHARING_VIOLATION &&
              kErrorLockViolation == ERROR_LOCK_VIOLATION &&
              kErrorNotSupported == ERROR_NOT_SUPPORTED &&
              kErrorInvalidParameter == ERROR_INVALID_PARAMETER);

// The extended rename (Windows 10 1809 on): its class and flags, which not
// every SDK names.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;
constexpr DWORD kRenameIgnoreReadOnly = 0x40;

// Learned at the first move: older systems, Wine among them, and some file
// systems do not take the extended rename, and so cannot replace a
// read-only file without its bit cleared first.
bool extended_rename_refused = false;

bool Rename(HANDLE file, const std::wstring& destination, bool replace) {
  const std::size_t name_bytes = (destination.size() + 1) * sizeof(wchar_t);
  std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) +
                                    name_bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes - sizeof(wchar_t));
  std::memcpy(info->FileName, destination.c_str(), name_bytes);
  const auto size = static_cast<DWORD>(buffer.size());
  // Both forms open with the same four bytes: the extended one's flags, or
  // the older one's "replace" byte and its padding.
  if (!extended_rename_refused) {
    const DWORD flags = (replace ? kRenameReplaceIfExists : 0) |
                        kRenamePosixSemantics | kRenameIgnoreReadOnly;
    std::memcpy(buffer.data(), &flags, sizeof flags);
    if (SetFileInformationByHandle(file, kFileRenameInfoEx, info, size)) {
      return true;
    }
    if (!ExtendedFormRefused(GetLastError())) return false;
    extended_rename_refused = true;
  }
  const DWORD replace_byte = replace ? 1 : 0;
  std::memcpy(buffer.data(), &replace_byte, sizeof replace_byte);
  return SetFileInformationByHandle(file, FileRenameInfo, info, size);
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

UniqueHandle OpenEntryAttributes(const std::wstring& path) {
  return OpenShared(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
}

// Clears the read-only bit of the file at `path` when it is neither a link
// nor a file with other names (which share their attributes with it). Gives
// the attributes it had, or 0 when it changed nothing.
DWORD ClearReadOnly(const std::wstring& path) {
  const UniqueHandle entry = OpenEntryAttributes(path);
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!entry ||
      !GetFileInformationByHandleEx(entry.get(), FileBasicInfo, &basic,
                                    sizeof basic) ||
      !GetFileInformationByHandleEx(entry.get(), FileStandardInfo, &standard,
                                    sizeof standard)) {
    return 0;
  }
  const DWORD attributes = basic.FileAttributes;
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      (attributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      standard.NumberOfLinks != 1) {
    return 0;
  }
  // The handle goes before the move: a file held open cannot be replaced.
  return SetAttributes(entry.get(), WritableAttributes(attributes)) ? attributes
                                                                    : 0;
}

void RestoreAttributes(const std::wstring& path, DWORD attributes) {
  if (const UniqueHandle entry = OpenEntryAttributes(path)) {
    SetAttributes(entry.get(), attributes);
  }
}

// A folder, not a link to one: no move ever replaces it.
bool IsFolderAt(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

bool IsGone(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsDirectoryLink(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

DWORD MoveOver(HANDLE file, const std::wstring& destination, bool replace) {
  DWORD cleared = 0;  // the attributes before a read-only bit was cleared
  DWORD error = 0;
  for (int attempt = 0;; ++attempt) {
    if (Rename(file, destination, replace)) {
      error = 0;
      break;
    }
    error = GetLastError();
    if (!replace ||
        (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        attempt == kRaceAttempts || IsFolderAt(destination)) {
      break;
    }
    if (ClearReadOnlyBeforeRetry(error, !extended_rename_refused,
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

UniqueHandle CreateTemporaryFile(const std::wstring& folder, DWORD attributes,
                                 DWORD flags) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring path = NextTemporaryPath(folder);
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0,
                                  nullptr, CREATE_NEW, attributes | flags,
                                  nullptr));
    if (file) return file;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return UniqueHandle();
}

bool DeleteOwnFile(HANDLE file) {
  // A read-only file cannot be deleted: the bit goes first.
  SetAttributes(file, FILE_ATTRIBUTE_NORMAL);
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                    sizeof disposition);
}

DWORD RemoveEntry(const std::wstring& path, const std::wstring& folder) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return IsGone(error) ? 0 : error;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      return ERROR_ACCESS_DENIED;  // a folder is never removed
    }
    // RemoveDirectoryW removes a link the system knows as itself, whatever
    // it leads to; one whose kind the system does not say would be followed.
    if (ReparseTagAt(path) == 0) return kUnremovableLink;
    if (RemoveDirectoryW(path.c_str())) return 0;
    const DWORD error = GetLastError();
    return IsGone(error) ? 0 : error;
  }
  // Shared with no one, the empty file cannot be held open by another
  // program, and it goes when closed, from wherever it then stands.
  const UniqueHandle empty = CreateTemporaryFile(folder, FILE_ATTRIBUTE_NORMAL,
                                                 FILE_FLAG_DELETE_ON_CLOSE);
  if (!empty) return GetLastError();
  return MoveOver(empty.get(), path, /*replace=*/true);
}

}  // namespace dbfshort
