#include "platform/windows/copy.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/file_system.h"
#include "platform/windows/support.h"

namespace dbfshort {
namespace {

// The reasons a copy fails are Win32 error codes, plus this one of its own:
// where a directory stands at the destination, the move would only say
// "access denied". Its text is the POSIX build's.
constexpr DWORD kDirectoryAtDestination = 0xFFFFFFFF;

class CopyFailure {
 public:
  explicit CopyFailure(DWORD error) : error_(error) {}
  std::string Reason() const {
    return error_ == kDirectoryAtDestination ? "Is a directory"
                                             : SystemMessage(error_);
  }

 private:
  DWORD error_;
};

[[noreturn]] void FailWith(DWORD error) { throw CopyFailure(error); }

// A name for the copy while it is made, in the destination's folder so that
// the move is a rename. It ends in ".tmp": no run ever takes it for a table.
std::wstring TemporaryPath(const std::wstring& folder) {
  static unsigned counter = 0;
  std::wstring path = folder;
  path += L".dbfshort-";
  path += std::to_wstring(GetCurrentProcessId());
  path += L'-';
  path += std::to_wstring(counter++);
  path += L".tmp";
  return path;
}

// The copy under its temporary name, removed unless it was put in place.
class TemporaryCopy {
 public:
  // Copies `source` under a fresh name in `folder` (empty for the current
  // directory, else ending in a separator).
  TemporaryCopy(const std::wstring& source, const std::wstring& folder) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = TemporaryPath(folder);
      if (CopyFileW(source.c_str(), path_.c_str(), /*bFailIfExists=*/TRUE)) {
        return;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        // The name was free, so whatever the failed copy left there is ours.
        Remove();
        FailWith(error);
      }
    }
    path_.clear();
    FailWith(ERROR_FILE_EXISTS);
  }
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;
  ~TemporaryCopy() { Remove(); }

  void PlaceAt(const std::wstring& destination, bool overwrite) {
    // A move does not replace a read-only file, and another run may be
    // placing or deleting its copy of the same table meanwhile: a read-only
    // one gives way, as the delete before the copy would have made it, and
    // one in the middle of its change is waited out briefly.
    for (int attempt = 0;; ++attempt) {
      if (MoveFileExW(path_.c_str(), destination.c_str(),
                      overwrite ? MOVEFILE_REPLACE_EXISTING : 0)) {
        path_.clear();
        return;
      }
      const DWORD error = GetLastError();
      const DWORD found = GetFileAttributesW(destination.c_str());
      const bool directory = found != INVALID_FILE_ATTRIBUTES &&
                             (found & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (!overwrite || error != ERROR_ACCESS_DENIED || directory ||
          attempt == kRaceAttempts) {
        FailWith(error);
      }
      if (found != INVALID_FILE_ATTRIBUTES &&
          (found & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(destination.c_str(), WritableAttributes(found));
      } else {
        Sleep(static_cast<DWORD>(std::min(attempt, 10)));
      }
    }
  }

 private:
  void Remove() {
    if (path_.empty()) return;
    // The copy carries the table's attributes, read-only among them.
    SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path_.c_str());
    path_.clear();
  }

  std::wstring path_;
};

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring()
                                         : path.substr(0, separator + 1);
}

void CopyOrThrow(const std::wstring& source, const std::wstring& destination,
                 bool overwrite) {
  const std::wstring folder = FolderOf(destination);
  if (folder.size() == destination.size()) FailWith(ERROR_INVALID_NAME);

  const DWORD attributes = GetFileAttributesW(destination.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      FailWith(kDirectoryAtDestination);
    }
    if (!overwrite) FailWith(ERROR_FILE_EXISTS);
  }
  TemporaryCopy copy(source, folder);
  copy.PlaceAt(destination, overwrite);
}

}  // namespace

bool ReplaceWithEmptyFile(const std::wstring& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring empty = TemporaryPath(FolderOf(path));
    const HANDLE file = CreateFileW(empty.c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    CloseHandle(file);
    if (MoveFileExW(empty.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return true;
    }
    const DWORD error = GetLastError();
    DeleteFileW(empty.c_str());
    SetLastError(error);
    return false;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return false;
}

void CopyTable(const std::string& source, const std::string& destination,
               bool overwrite) {
  const std::string operation = CopyOperation(source);
  try {
    CopyOrThrow(WideOrFail(source, operation, destination),
                WideOrFail(destination, operation, destination), overwrite);
  } catch (const CopyFailure& failure) {
    throw FileSystemError(operation, destination, failure.Reason());
  }
}

}  // namespace dbfshort
