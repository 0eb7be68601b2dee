// A GUI-subsystem program has standard handles only when whoever started it
// passed them (a redirection, a script, a test); the user of a double-click
// gets a message box instead.

#include "platform/console.h"

#include <windows.h>

#include <optional>
#include <string>

#include "platform/box_text.h"
#include "platform/utf16_text.h"
#include "platform/windows/support.h"

namespace dbfshort {
namespace {

std::wstring Wide(const std::string& text) {
  // Reports are built from names the system gave, so they convert; any
  // stray byte still leaves a readable, if imperfect, line.
  const std::optional<std::u16string> units = Utf16FromUtf8(text);
  if (units) return std::wstring(units->begin(), units->end());
  return std::wstring(text.begin(), text.end());
}

// The handle, when it leads somewhere: a file, a pipe or a console.
HANDLE UsableHandle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  SetLastError(NO_ERROR);
  if (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    return nullptr;
  }
  return handle;
}

// A console shows UTF-16 as it is; anything else receives the UTF-8 bytes.
bool WriteText(HANDLE handle, const std::string& text) {
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = Wide(text);
    DWORD written = 0;
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()),
                         &written, nullptr) != 0;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data() + done,
                   static_cast<DWORD>(text.size() - done), &written, nullptr) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

// Standard output, or else the console of the process that started this one.
HANDLE OutputHandle() {
  static const HANDLE handle = [] {
    if (const HANDLE own = UsableHandle(STD_OUTPUT_HANDLE)) return own;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return HANDLE{nullptr};
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    return console == INVALID_HANDLE_VALUE ? HANDLE{nullptr} : console;
  }();
  return handle;
}

}  // namespace

void ReportError(const std::string& line) {
  // Where whoever started the program gave it a standard error, the report
  // goes there only: a box nobody sees would keep a script waiting, and the
  // exit status still tells of the failure if the write fails too.
  if (const HANDLE handle = UsableHandle(STD_ERROR_HANDLE)) {
    WriteText(handle, line + "\n");
    return;
  }
  MessageBoxW(nullptr, Wide(BoxText(line)).c_str(), L"dbfshort",
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void ShowOutput(const std::string& text) {
  if (OutputHandle() != nullptr) {
    WriteOutput(text);
    return;
  }
  // Started with no console (from a shortcut, say): the answer in a box.
  MessageBoxW(nullptr, Wide(BoxText(text)).c_str(), L"dbfshort",
              MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

void WriteOutput(const std::string& text) {
  // Without any console there is nobody to tell; that is not a failure.
  const HANDLE handle = OutputHandle();
  if (handle != nullptr && !WriteText(handle, text)) {
    FailWithLastError("write", "standard output");
  }
}

}  // namespace dbfshort
