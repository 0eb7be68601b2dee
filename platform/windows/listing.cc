#include "platform/windows/listing.h"

#include "platform/windows/attributes.h"
#include "platform/windows/error_rules.h"
#include "platform/windows/support.h"

namespace dbfshort::windows_layer {
namespace {

constexpr DWORD kReadSize = 64 * 1024;
// The tag of a reparse point that the read did not give, until a look does.
constexpr DWORD kTagUnread = 0xFFFFFFFF;

// What a directory read gives of an entry's tag and id, by its class.
struct ReadEntry {
  FileId id;
  DWORD reparse_tag = 0;
  bool tag_known = false;
};

ReadEntry ReadOf(const FILE_ID_EXTD_DIR_INFO& entry) {
  return {FileIdFrom(entry.FileId), entry.ReparsePointTag, true};
}
ReadEntry ReadOf(const FILE_ID_BOTH_DIR_INFO& entry) {
  return {{static_cast<std::uint64_t>(entry.FileId.QuadPart), 0}, 0, false};
}
ReadEntry ReadOf(const FILE_FULL_DIR_INFO&) { return {}; }

// Reads the folder with one class of the directory read; false when the file
// system does not give that class.
template <typename Information>
bool ReadWith(HANDLE folder, FILE_INFO_BY_HANDLE_CLASS restart,
              FILE_INFO_BY_HANDLE_CLASS next, const std::string& path,
              std::uint64_t volume, std::vector<ListedEntry>& entries) {
  // DWORD-aligned, as the entries are.
  std::vector<DWORD> buffer(kReadSize / sizeof(DWORD));
  for (bool first = true;; first = false) {
    if (!GetFileInformationByHandleEx(folder, first ? restart : next,
                                      buffer.data(), kReadSize)) {
      const DWORD error = GetLastError();
      if (ListingEnded(error)) return true;
      if (first && IsRefusedByClass(error)) return false;
      FailWithError("list folder", path, error);
    }
    const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
    for (;;) {
      const auto& information = *reinterpret_cast<const Information*>(at);
      std::wstring name(information.FileName,
                        information.FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        const ReadEntry read = ReadOf(information);
        ListedEntry entry{std::move(name), information.FileAttributes, 0,
                          EntryIdentity{volume, read.id}, true};
        if (IsReparsePoint(entry.attributes)) {
          entry.reparse_tag = read.tag_known ? read.reparse_tag : kTagUnread;
        }
        entries.push_back(std::move(entry));
      }
      if (information.NextEntryOffset == 0) break;
      at += information.NextEntryOffset;
    }
  }
}

// A link's attributes are its own: it counts as a file when the file it
// leads to is one, as in the POSIX build.
void LookThroughLink(ListedEntry& entry, const std::wstring& system_path,
                     const std::string& path) {
  const UniqueHandle target =
      OpenShared(system_path + entry.name, FILE_READ_ATTRIBUTES,
                 FILE_FLAG_BACKUP_SEMANTICS);
  if (!target) {
    // A dangling link, or a loop of links, is not a file.
    const DWORD error = GetLastError();
    if (LeadsNowhere(error)) {
      entry.is_file = false;
      return;
    }
    FailWithError("list folder", path, error);
  }
  BY_HANDLE_FILE_INFORMATION information;
  const std::optional<EntryIdentity> file = IdentityOf(target.get());
  if (!file || !GetFileInformationByHandle(target.get(), &information)) {
    FailWithLastError("list folder", path);
  }
  entry.is_file = !IsDirectory(information.dwFileAttributes);
  entry.file = *file;
}

}  // namespace

std::vector<ListedEntry> ReadFolder(HANDLE folder,
                                    const std::wstring& system_path,
                                    const std::string& path,
                                    std::uint64_t volume) {
  std::vector<ListedEntry> entries;
  // The extended class (Windows 8 on) gives 128-bit ids and the tags.
  if (!ReadWith<FILE_ID_EXTD_DIR_INFO>(folder, FileIdExtdDirectoryRestartInfo,
                                       FileIdExtdDirectoryInfo, path, volume,
                                       entries)) {
    entries.clear();
    if (!ReadWith<FILE_ID_BOTH_DIR_INFO>(folder, FileIdBothDirectoryRestartInfo,
                                         FileIdBothDirectoryInfo, path, volume,
                                         entries)) {
      entries.clear();
      ReadWith<FILE_FULL_DIR_INFO>(folder, FileFullDirectoryRestartInfo,
                                   FileFullDirectoryInfo, path, volume,
                                   entries);
    }
  }
  for (ListedEntry& entry : entries) {
    if (entry.reparse_tag == kTagUnread) {
      entry.reparse_tag = ReparseTagAt(system_path + entry.name);
    }
    if (IsDirectory(entry.attributes)) {
      entry.is_file = false;
    } else if (IsLinkEntry(entry.attributes, entry.reparse_tag)) {
      LookThroughLink(entry, system_path, path);
    }
  }
  return entries;
}

}  // namespace dbfshort::windows_layer
