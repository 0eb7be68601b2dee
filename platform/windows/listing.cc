// A folder's listing, read through its handle.

#include "platform/windows/listing.h"

#include <winternl.h>

#include <functional>
#include <unordered_map>
#include <utility>

#include "platform/windows/attributes.h"
#include "platform/windows/entry_in.h"
#include "platform/windows/error_rules.h"
#include "platform/windows/error_text.h"
#include "platform/windows/handles.h"

// The system's directory read (ntdll), which winternl.h does not declare.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(
    HANDLE file, HANDLE event, PIO_APC_ROUTINE apc_routine, PVOID apc_context,
    PIO_STATUS_BLOCK status_block, PVOID information, ULONG length,
    FILE_INFORMATION_CLASS information_class, BOOLEAN return_single_entry,
    PUNICODE_STRING file_name, BOOLEAN restart_scan);

namespace dbfshort::windows_layer {
namespace {

constexpr DWORD kReadSize = 64 * 1024;
// The tag of a reparse point that the read did not give, until a look does.
constexpr DWORD kTagUnread = 0xFFFFFFFF;

// FileIdExtdBothDirectoryInformation (Windows 10 on): the 128-bit ids, the
// tags and the 8.3 aliases in one read, which only the system's own
// directory read gives. Its layout as in ntifs.h.
constexpr ULONG kFileIdExtdBothDirectoryInformation = 63;
struct FileIdExtdBothDirInformation {
  ULONG NextEntryOffset;
  ULONG FileIndex;
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  LARGE_INTEGER EndOfFile;
  LARGE_INTEGER AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength;
  ULONG EaSize;
  ULONG ReparsePointTag;
  FILE_ID_128 FileId;
  CCHAR ShortNameLength;
  WCHAR ShortName[12];
  WCHAR FileName[1];
};

// What a directory read gives of an entry's tag, id and 8.3 alias, by its
// class.
struct ReadEntry {
  FileId id;
  DWORD reparse_tag = 0;
  bool tag_known = false;
  std::wstring short_name;
  bool short_name_known = false;
};

template <typename Information>
std::wstring ShortNameOf(const Information& entry) {
  return std::wstring(
      entry.ShortName,
      static_cast<std::size_t>(entry.ShortNameLength) / sizeof(wchar_t));
}

ReadEntry ReadOf(const FileIdExtdBothDirInformation& entry) {
  return {FileIdFrom(entry.FileId), entry.ReparsePointTag, true,
          ShortNameOf(entry), true};
}
ReadEntry ReadOf(const FILE_ID_EXTD_DIR_INFO& entry) {
  return {FileIdFrom(entry.FileId), entry.ReparsePointTag, true, {}, false};
}
ReadEntry ReadOf(const FILE_ID_BOTH_DIR_INFO& entry) {
  return {{static_cast<std::uint64_t>(entry.FileId.QuadPart), 0},
          0,
          false,
          ShortNameOf(entry),
          true};
}
ReadEntry ReadOf(const FILE_FULL_DIR_INFO&) { return {}; }

// One read of the folder into `buffer`, from its start when `first`: 0 or
// the error.
using ReadStep = std::function<DWORD(bool first, void* buffer, DWORD size)>;

ReadStep ReadByHandle(HANDLE folder, FILE_INFO_BY_HANDLE_CLASS restart,
                      FILE_INFO_BY_HANDLE_CLASS next) {
  return [=](bool first, void* buffer, DWORD size) {
    return GetFileInformationByHandleEx(folder, first ? restart : next, buffer,
                                        size)
               ? DWORD{0}
               : GetLastError();
  };
}

ReadStep ReadBySystem(HANDLE folder, ULONG information_class) {
  return [=](bool first, void* buffer, DWORD size) -> DWORD {
    IO_STATUS_BLOCK status_block{};
    const NTSTATUS status = NtQueryDirectoryFile(
        folder, nullptr, nullptr, nullptr, &status_block, buffer, size,
        static_cast<FILE_INFORMATION_CLASS>(information_class), FALSE, nullptr,
        first ? TRUE : FALSE);
    return NT_SUCCESS(status) ? 0 : RtlNtStatusToDosError(status);
  };
}

// Reads the folder with one class of the directory read; false when the file
// system does not give that class.
template <typename Information>
bool ReadWith(const ReadStep& read, const std::string& path,
              std::uint64_t volume, std::vector<ListedEntry>& entries) {
  // DWORD-aligned, as the entries are.
  std::vector<DWORD> buffer(kReadSize / sizeof(DWORD));
  for (bool first = true;; first = false) {
    if (const DWORD error = read(first, buffer.data(), kReadSize)) {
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
        ReadEntry read_entry = ReadOf(information);
        ListedEntry entry{std::move(name),
                          information.FileAttributes,
                          0,
                          EntryIdentity{volume, read_entry.id},
                          true,
                          std::move(read_entry.short_name),
                          read_entry.short_name_known};
        if (IsReparsePoint(entry.attributes)) {
          entry.reparse_tag =
              read_entry.tag_known ? read_entry.reparse_tag : kTagUnread;
        }
        entries.push_back(std::move(entry));
      }
      if (information.NextEntryOffset == 0) break;
      at += information.NextEntryOffset;
    }
  }
}

// Adds the 8.3 aliases to `entries`, read with the older class that has
// them; an entry the second read did not show keeps its alias unknown.
void ReadShortNames(HANDLE folder, const std::string& path,
                    std::uint64_t volume, std::vector<ListedEntry>& entries) {
  std::vector<ListedEntry> with_short_names;
  if (!ReadWith<FILE_ID_BOTH_DIR_INFO>(
          ReadByHandle(folder, FileIdBothDirectoryRestartInfo,
                       FileIdBothDirectoryInfo),
          path, volume, with_short_names)) {
    return;
  }
  std::unordered_map<std::wstring, std::wstring> short_names;
  for (ListedEntry& entry : with_short_names) {
    short_names.emplace(std::move(entry.name), std::move(entry.short_name));
  }
  for (ListedEntry& entry : entries) {
    const auto found = short_names.find(entry.name);
    if (found == short_names.end()) continue;
    entry.short_name = found->second;
    entry.short_name_known = true;
  }
}

}  // namespace

void LookThroughLink(ListedEntry& entry, const std::wstring& system_path) {
  entry.followed = true;
  entry.file.file = FileId{};  // the link's own id, unless it is followed
  const UniqueHandle target =
      OpenShared(system_path + entry.name, FILE_READ_ATTRIBUTES,
                 FILE_FLAG_BACKUP_SEMANTICS);
  if (!target) {
    // A dangling link, or a loop of links, is not a file.
    if (LeadsNowhere(GetLastError())) entry.is_file = false;
    return;
  }
  BY_HANDLE_FILE_INFORMATION information;
  const std::optional<EntryIdentity> file = IdentityOf(target.get());
  if (!file || !GetFileInformationByHandle(target.get(), &information)) {
    return;
  }
  entry.is_file = !IsDirectory(information.dwFileAttributes);
  entry.file = *file;
}

std::vector<ListedEntry> ReadFolder(HANDLE folder, const std::string& path,
                                    std::uint64_t volume) {
  std::vector<ListedEntry> entries;
  // The newest class gives all in one read. Else the extended one (Windows 8
  // on) gives the 128-bit ids and the tags, and a second read the aliases.
  if (!ReadWith<FileIdExtdBothDirInformation>(
          ReadBySystem(folder, kFileIdExtdBothDirectoryInformation), path,
          volume, entries)) {
    entries.clear();
    if (ReadWith<FILE_ID_EXTD_DIR_INFO>(
            ReadByHandle(folder, FileIdExtdDirectoryRestartInfo,
                         FileIdExtdDirectoryInfo),
            path, volume, entries)) {
      ReadShortNames(folder, path, volume, entries);
    } else {
      entries.clear();
      if (!ReadWith<FILE_ID_BOTH_DIR_INFO>(
              ReadByHandle(folder, FileIdBothDirectoryRestartInfo,
                           FileIdBothDirectoryInfo),
              path, volume, entries)) {
        entries.clear();
        ReadWith<FILE_FULL_DIR_INFO>(
            ReadByHandle(folder, FileFullDirectoryRestartInfo,
                         FileFullDirectoryInfo),
            path, volume, entries);
      }
    }
  }
  for (ListedEntry& entry : entries) {
    if (entry.reparse_tag == kTagUnread) {
      entry.reparse_tag = ReparseTagIn(EntryIn{folder, entry.name});
    }
    if (IsDirectory(entry.attributes)) {
      entry.is_file = false;
    } else if (IsLinkEntry(entry.attributes, entry.reparse_tag)) {
      // Followed only where it may be a table (ListedFolder::IsFile), and
      // known till then by no id: the listing gives the link's own.
      entry.file.file = FileId{};
      entry.followed = false;
    }
  }
  return entries;
}

}  // namespace dbfshort::windows_layer
