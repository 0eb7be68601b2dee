// The file system of a Windows machine, on the wide-character Win32 API.

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/windows/copy.h"
#include "platform/windows/named_paths.h"
#include "platform/windows/support.h"

namespace dbfshort {
namespace {

bool IsReadOnlyFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool IsGone(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A directory link (symbolic link or junction) counts as itself, a file to
// be removed, not as the folder it points to.
bool IsDirectoryLink(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A folder a walk down enters: never a link to one (a symbolic link, a
// junction, a mount point), so that no loop can form.
bool IsSubFolder(const WIN32_FIND_DATAW& entry) {
  const std::wstring_view name = entry.cFileName;
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
         name != L"." && name != L"..";
}

class ListedFolder : public Folder {
 public:
  ListedFolder(std::string path, std::wstring prefix, HANDLE search,
               const WIN32_FIND_DATAW& first)
      : path_(std::move(path)),
        prefix_(std::move(prefix)),
        search_(search),
        entry_(first) {}
  ~ListedFolder() override {
    if (search_ != INVALID_HANDLE_VALUE) FindClose(search_);
  }
  ListedFolder(const ListedFolder&) = delete;
  ListedFolder& operator=(const ListedFolder&) = delete;

  std::vector<File> Files() override {
    std::vector<File> files;
    if (search_ == INVALID_HANDLE_VALUE) return files;  // an empty drive root
    do {
      if (IsFile(entry_)) {
        files.emplace_back(Utf8FromWide(entry_.cFileName));
      } else if (IsSubFolder(entry_)) {
        subfolders_.push_back(Utf8FromWide(entry_.cFileName));
      }
    } while (FindNextFileW(search_, &entry_));
    if (GetLastError() != ERROR_NO_MORE_FILES) {
      FailWithLastError("list folder", path_);
    }
    FindClose(search_);
    search_ = INVALID_HANDLE_VALUE;
    return files;
  }

  std::vector<std::string> SubFolders() override { return subfolders_; }

 private:
  // The listing's attributes describe a link, not what it points to: a link
  // to a file counts when that file is there, as in the POSIX build.
  bool IsFile(const WIN32_FIND_DATAW& entry) const {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      return true;
    }
    // A dangling link, or a loop of links, is not a file.
    const std::optional<DWORD> target =
        AttributesThroughLinks(prefix_ + entry.cFileName, "list folder", path_);
    return target && (*target & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  std::string path_;
  std::wstring prefix_;  // the folder's path, ending in a separator
  HANDLE search_;
  WIN32_FIND_DATAW entry_;
  std::vector<std::string> subfolders_;
};

// A table open for reading, to be copied by name.
class OpenTableCopy : public PendingCopy {
 public:
  OpenTableCopy(std::string source, HANDLE table)
      : source_(std::move(source)), table_(table) {}
  ~OpenTableCopy() override { CloseHandle(table_); }
  OpenTableCopy(const OpenTableCopy&) = delete;
  OpenTableCopy& operator=(const OpenTableCopy&) = delete;

  const std::string& source() const { return source_; }

 private:
  std::string source_;
  HANDLE table_;
};

class RealFileSystem : public FileSystem {
 public:
  std::string CurrentDirectory() override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), &buffer[0]);
      if (length == 0) FailWithLastError("read current directory", ".");
      if (length < buffer.size()) {
        buffer.resize(length);
        return Utf8FromWide(buffer);
      }
      buffer.resize(length);  // the size asked for, with its terminator
    }
  }

  char PathSeparator() const override { return '\\'; }

  std::unique_ptr<Folder> GetFolder(const std::string& path) override {
    std::wstring prefix = WideOrFail(path, "open folder", path);
    if (!prefix.empty() && prefix.back() != L'\\' && prefix.back() != L'/') {
      prefix += L'\\';
    }
    const std::wstring pattern = prefix + L'*';
    WIN32_FIND_DATAW first{};
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic,
                                           &first, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
      // A drive's root has no "." entry, so an empty one finds nothing.
      if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        FailWithLastError("open folder", path);
      }
      const DWORD attributes = GetFileAttributesW(prefix.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        FailWithLastError("open folder", path);
      }
    }
    return std::make_unique<ListedFolder>(path, std::move(prefix), search,
                                          first);
  }

  std::string GetAbsolutePathName(const std::string& path) override {
    return AbsolutePathName(path);
  }

  PathEntry LookUp(const std::string& path) override {
    return LookUpPath(path);
  }

  bool fileexists(const std::string& path) override {
    const DWORD attributes =
        GetFileAttributesW(WideOrFail(path, "check", path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (IsGone(GetLastError())) return false;
      FailWithLastError("check", path);
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
           IsDirectoryLink(attributes);
  }

  void deletefile(const std::string& path, bool force) override {
    const std::wstring wide = WideOrFail(path, "delete", path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // A file that is already gone (another run removed it) is deleted.
      if (IsGone(GetLastError())) return;
      FailWithLastError("delete", path);
    }
    if (IsDirectoryLink(attributes)) {
      // Removes the link only: RemoveDirectoryW never follows one.
      if (!RemoveDirectoryW(wide.c_str()) && !IsGone(GetLastError())) {
        FailWithLastError("delete", path);
      }
      return;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && !force) {
      FailWithError("delete", path, ERROR_ACCESS_DENIED);
    }
    // Another run may put a fresh read-only copy here between clearing the
    // bit and the delete, or be moving its copy here right now; each attempt
    // takes the file as it finds it.
    for (int attempt = 0;; ++attempt) {
      const DWORD found = GetFileAttributesW(wide.c_str());
      if (found == INVALID_FILE_ATTRIBUTES) {
        if (IsGone(GetLastError())) return;
        FailWithLastError("delete", path);
      }
      const bool read_only = (found & FILE_ATTRIBUTE_READONLY) != 0;
      if (read_only) {
        // DeleteFileW refuses a read-only file: the bit goes first.
        if (!SetFileAttributesW(wide.c_str(), WritableAttributes(found))) {
          if (IsGone(GetLastError())) return;
          FailWithLastError("delete", path);
        }
      }
      // The entry itself goes: first replaced by an empty file of ours, so
      // that no link is ever deleted through to what it points to.
      if (ReplaceWithEmptyFile(wide) && DeleteFileW(wide.c_str())) return;
      const DWORD error = GetLastError();
      if (IsGone(error)) return;
      if (error == ERROR_ACCESS_DENIED && attempt < kRaceAttempts) {
        // A racing run's read-only copy is cleared on the next attempt; one
        // caught in the middle of its move is waited out.
        if (!IsReadOnlyFile(wide))
          Sleep(static_cast<DWORD>(std::min(attempt, 10)));
        continue;
      }
      if (read_only) SetFileAttributesW(wide.c_str(), found);  // as it was
      FailWithError("delete", path, error);
    }
  }

  std::unique_ptr<PendingCopy> OpenTable(
      const std::string& source, const std::string& destination) override {
    const std::string operation = CopyOperation(source);
    // Held open until the copy is placed; it shares everything, so the
    // system's copy can open the table again, but a table that another
    // program keeps from being read fails here, before its short name is
    // touched.
    const HANDLE table = CreateFileW(
        WideOrFail(source, operation, destination).c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (table == INVALID_HANDLE_VALUE) {
      FailWithLastError(operation, destination);
    }
    return std::make_unique<OpenTableCopy>(source, table);
  }

  // The system's copy makes each copy whole in its turn.
  void PrepareCopy(PendingCopy&) override {}
  void FlushCopies() override {}

  void copyfile(PendingCopy& copy, const std::string& destination,
                bool overwrite) override {
    CopyTable(static_cast<OpenTableCopy&>(copy).source(), destination,
              overwrite);
  }

  void FlushNames() override {}
};

}  // namespace

std::unique_ptr<FileSystem> MakeRealFileSystem() {
  return std::make_unique<RealFileSystem>();
}

}  // namespace dbfshort
