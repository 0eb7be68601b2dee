// The process's current directory.

#include "platform/windows/current_directory.h"

#include <windows.h>

namespace dbfshort::windows_layer {

// Grows its buffer until the directory fits; the run's copy is taken from one such read.
std::optional<std::wstring> ReadCurrentDirectory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), &buffer[0]);
    if (length == 0) return std::nullopt;
    // Success leaves the terminator uncounted, a refusal counts it: 260 characters give 261, then
    // 260 in the grown buffer.
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);  // the size asked for, with its terminator
  }
}

const std::u16string& RunCurrentDirectory() {
  // Initialized once, even with threads racing; a failed read stays empty, never retried.
  static const std::u16string directory = [] {
    const std::optional<std::wstring> read = ReadCurrentDirectory();
    return read ? std::u16string(read->begin(), read->end()) : std::u16string();
  }();
  return directory;
}

}  // namespace dbfshort::windows_layer
