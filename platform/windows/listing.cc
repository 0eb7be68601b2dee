#include "platform/windows/listing.h"

#include "platform/windows/entry.h"
#include "platform/windows/support.h"

namespace dbfshort {
namespace {

constexpr DWORD kReadSize = 64 * 1024;

bool IsRefusedClass(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION;
}

std::uint64_t IdOf(const FILE_ID_BOTH_DIR_INFO& entry) {
  return static_cast<std::uint64_t>(entry.FileId.QuadPart);
}
std::uint64_t IdOf(const FILE_FULL_DIR_INFO&) { return 0; }

// Reads the folder with one class of the directory read; false when the file
// system does not give that class.
template <typename Information>
bool ReadWith(HANDLE folder, FILE_INFO_BY_HANDLE_CLASS restart,
              FILE_INFO_BY_HANDLE_CLASS next, const std::string& path,
              std::vector<ListedEntry>& entries) {
  // DWORD-aligned, as the entries are.
  std::vector<DWORD> buffer(kReadSize / sizeof(DWORD));
  for (bool first = true;; first = false) {
    if (!GetFileInformationByHandleEx(folder, first ? restart : next,
                                      buffer.data(), kReadSize)) {
      const DWORD error = GetLastError();
      // A drive's root has no "." entry, so an empty one has nothing at all.
      if (error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND) {
        return true;
      }
      if (first && IsRefusedClass(error)) return false;
      FailWithError("list folder", path, error);
    }
    const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
    for (;;) {
      const auto& information = *reinterpret_cast<const Information*>(at);
      std::wstring name(information.FileName,
                        information.FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        entries.push_back({std::move(name), information.FileAttributes,
                           IdOf(information), true});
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
    if (IsGone(error) || error == ERROR_CANT_RESOLVE_FILENAME) {
      entry.is_file = false;
      return;
    }
    FailWithError("list folder", path, error);
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(target.get(), &information)) {
    FailWithLastError("list folder", path);
  }
  entry.is_file =
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  entry.file_id = (std::uint64_t{information.nFileIndexHigh} << 32) |
                  information.nFileIndexLow;
}

}  // namespace

std::vector<ListedEntry> ReadFolder(HANDLE folder,
                                    const std::wstring& system_path,
                                    const std::string& path) {
  std::vector<ListedEntry> entries;
  if (!ReadWith<FILE_ID_BOTH_DIR_INFO>(folder, FileIdBothDirectoryRestartInfo,
                                       FileIdBothDirectoryInfo, path,
                                       entries)) {
    entries.clear();
    ReadWith<FILE_FULL_DIR_INFO>(folder, FileFullDirectoryRestartInfo,
                                 FileFullDirectoryInfo, path, entries);
  }
  for (ListedEntry& entry : entries) {
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entry.is_file = false;
    } else if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      LookThroughLink(entry, system_path, path);
    }
  }
  return entries;
}

}  // namespace dbfshort
