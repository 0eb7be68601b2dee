#ifndef DBFSHORT_PLATFORM_WINDOWS_HANDLES_H_
#define DBFSHORT_PLATFORM_WINDOWS_HANDLES_H_

// Handles owned: closed when they go, duplicated, or opened sharing
// everything with other programs.

#include <windows.h>

#include <string>

namespace dbfshort::windows_layer {

// A handle closed when it goes.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Opens `path` for `access` alone, sharing everything; `flags` as for
// CreateFileW. Opening for attributes alone reads no data and keeps no other
// program from anything.
UniqueHandle OpenShared(const std::wstring& path, DWORD access, DWORD flags);

// A duplicate of `handle`, invalid when the system gives none.
UniqueHandle DuplicateOf(HANDLE handle);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_HANDLES_H_
