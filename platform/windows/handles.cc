// Handles owned, duplicated, or opened sharing everything.

#include "platform/windows/handles.h"

namespace dbfshort::windows_layer {

UniqueHandle OpenShared(const std::wstring& path, DWORD access, DWORD flags) {
  return UniqueHandle(
      CreateFileW(path.c_str(), access,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, flags, nullptr));
}

UniqueHandle DuplicateOf(HANDLE handle) {
  HANDLE duplicate = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(),
                       &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return UniqueHandle();
  }
  return UniqueHandle(duplicate);
}

}  // namespace dbfshort::windows_layer
