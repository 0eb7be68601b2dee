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
UniqueHandle HeldFolders::OpenFolder(const std::wstring& system_path,
                                     const std::string& path, DWORD sharing,
                                     bool* flushable) {
  // Its id may be unknown, where the file system gives none in listings.
  const std::optional<EntryIdentity> listed_as =
      known_.ListedSubFolder(system_path);
  const bool listed = listed_as.has_value();
  const EntryIdentity* opened = listings_.FolderIdentity(system_path);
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
  listings_.NoteFolder(system_path, *identity);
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
HeldFolder HeldFolders::EnterFolder(const std::wstring& system_folder,
                                    const std::string& destination) {
  if (!placing_ || placing_path_ != system_folder) {
    placing_.reset();
    placing_path_.clear();
    placing_ =
        OpenFolder(system_folder, FolderOf(destination),
                   FILE_SHARE_READ | FILE_SHARE_WRITE, &placing_flushable_);
    placing_path_ = system_folder;
    placing_text_ = FolderOf(destination);
    placing_volume_ = VolumeOf(placing_.get());
  }
  return HeldFolder{placing_.get(), placing_path_, placing_volume_};
}

HeldFolder HeldFolders::Enter(const std::wstring& system_path,
                              const std::string& path) {
  return EnterFolder(SplitSystemPath(system_path).first, path);
}

std::optional<DWORD> HeldFolders::FlushHeld(
    const std::wstring& system_path) const {
  if (!placing_ || !placing_flushable_ || placing_path_ != system_path) {
    return std::nullopt;
  }
  return FlushFileBuffers(placing_.get()) ? 0 : GetLastError();
}

void HeldFolders::FailIfReplaced() const {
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

void HeldFolders::FailHere(const std::string& operation,
                           const std::string& path, DWORD error) const {
  FailIfReplaced();
  FailWithError(operation, path, error);
}
void HeldFolders::FailHere(const std::string& operation,
                           const std::string& path) const {
  FailHere(operation, path, GetLastError());
}

}  // namespace dbfshort::windows_layer
