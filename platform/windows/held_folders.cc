// The folders a run works in, opened, checked against their identity and
// held while placing.

#include "platform/windows/held_folders.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/windows/attributes.h"
#include "platform/windows/error_rules.h"
#include "platform/windows/error_text.h"
#include "platform/windows/handles.h"
#include "platform/windows/system_paths.h"
#include "platform/windows/waits.h"

namespace dbfshort::windows_layer {
UniqueHandle HeldFolders::OpenFolder(Spelling& spelling,
                                     const std::wstring& system_path,
                                     const std::string& path, DWORD sharing,
                                     bool* flushable) {
  // Its id may be unknown, where the file system gives none in listings.
  const std::optional<EntryIdentity> listed_as =
      known_.ListedSubFolder(spelling);
  const bool listed = listed_as.has_value();
  const std::optional<EntryIdentity>& opened = spelling.identity;
  // Without its separator, the path names the entry itself, link or not;
  // a listed folder is never a drive's or a share's root.
  const std::wstring entry =
      listed ? system_path.substr(0, system_path.size() - 1) : system_path;
  constexpr DWORD kAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
  const auto open = [&](DWORD flags) {
    const auto with = [&](DWORD access, DWORD share) {
      return UniqueHandle(
          CreateFileW(entry.c_str(), access, share, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
    };
    // A flush needs the right to add files (FlushFileBuffers), which a
    // program that shares the folder for reading alone refuses; then the
    // folder is worked in all the same, and flushed once it lets go.
    // Another program that holds it open for deletion keeps it from being
    // held: it is worked in all the same, checked as ever.
    const DWORD accesses[] = {kAccess | FILE_ADD_FILE, kAccess};
    const DWORD shares[] = {
        sharing, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
    UniqueHandle folder;
    const DWORD error = RetryWhileHeld([&] {
      DWORD refused = 0;
      for (std::size_t a = flushable != nullptr ? 0 : 1; a < 2; ++a) {
        for (const DWORD share : shares) {
          folder = with(accesses[a], share);
          if (folder) {
            if (flushable != nullptr) *flushable = a == 0;
            return DWORD{0};
          }
          refused = GetLastError();
          // Refused the right to flush, it is opened without.
          if (refused != ERROR_SHARING_VIOLATION) break;
        }
        if (refused != ERROR_SHARING_VIOLATION && a == 1) return refused;
      }
      return refused;
    });
    if (!folder) FailWithError("open folder", path, error);
    return folder;
  };
  UniqueHandle folder = open(listed ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  std::optional<EntryIdentity> identity = IdentityOf(folder.get());
  if (!identity || !GetFileInformationByHandleEx(
                       folder.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    FailWithLastError("open folder", path);
  }
  bool replaced =
      (listed && (IsLinkEntry(tag.FileAttributes, tag.ReparseTag) ||
                  (listed_as->file.known() && *identity != *listed_as))) ||
      (opened && *identity != *opened);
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
  spelling.identity = *identity;
  return folder;
}

std::shared_ptr<PlacingFolder> HeldFolders::Enter(const std::string& path) {
  auto folder = std::make_shared<PlacingFolder>();
  folder->path = path;
  std::wstring& system_path = folder->known.system_path;
  system_path = SystemPath(path, "open folder", path);
  if (system_path.back() != L'\\') system_path += L'\\';
  Spelling& spelling = listings_.SpellingOf(system_path);
  folder->handle =
      OpenFolder(spelling, system_path, path,
                 FILE_SHARE_READ | FILE_SHARE_WRITE, &folder->flushable);
  folder->volume = VolumeOf(folder->handle.get());
  folder->known.key = *ListingStore::KeyOf(spelling);
  folder->known.listed = listings_.At(folder->known.key);
  return folder;
}

WorkFolder HeldFolders::WorkFolderOf(PlacingFolder& folder) const {
  const WorkFolder work = folder.work.In(folder.handle.get(), folder.volume);
  if (work.handle == INVALID_HANDLE_VALUE) {
    FailHere(folder, "open folder", folder.path);
  }
  return work;
}

void HeldFolders::FailIfReplaced(const PlacingFolder& folder) const {
  const UniqueHandle now =
      OpenShared(folder.known.system_path, FILE_READ_ATTRIBUTES,
                 FILE_FLAG_BACKUP_SEMANTICS);
  // An open that fails for another reason than nothing standing there (too
  // many open files, a sharing violation) tells nothing of the folder: the
  // step's own failure is the report.
  if (!now && !LeadsNowhere(GetLastError())) return;
  const std::optional<EntryIdentity> held = IdentityOf(folder.handle.get());
  const std::optional<EntryIdentity> found =
      now ? IdentityOf(now.get()) : std::nullopt;
  if (held && (!found || *found != *held)) {
    throw FileSystemError("open folder", folder.path,
                          "it was replaced during the run");
  }
}

void HeldFolders::FailHere(const PlacingFolder& folder,
                           const std::string& operation,
                           const std::string& path, DWORD error) const {
  FailIfReplaced(folder);
  FailWithError(operation, path, error);
}
void HeldFolders::FailHere(const PlacingFolder& folder,
                           const std::string& operation,
                           const std::string& path) const {
  FailHere(folder, operation, path, GetLastError());
}

}  // namespace dbfshort::windows_layer
