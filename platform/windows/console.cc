// What the Windows programs show the user: answers, reports and the
// progress, on the standard handles or in a window.
//
// One source for both programs. The windowed one (dbfshort.exe) has
// standard handles only when whoever started it passed them (a redirection,
// a script, a test); the user of a double-click gets a message box instead.
// The console one (dbfshort.com) always writes to its standard handles.

#include "platform/console.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/box_text.h"
#include "platform/progress_line.h"
#include "platform/windows/error_text.h"
#include "platform/windows/message_box_rule.h"
#include "platform/windows/progress_rule.h"
#include "platform/windows/progress_window.h"
#include "platform/windows/wide_text.h"

namespace dbfshort {
namespace {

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
    const std::wstring wide = windows_layer::ShownWide(text);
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

// Linked for the console subsystem: the subsystem field of the program's
// own image header, which the system reads to give it a console.
bool IsConsoleProgram() {
  static const bool console = [] {
    const auto* image =
        reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, image, sizeof dos);
    IMAGE_NT_HEADERS headers;
    std::memcpy(&headers, image + dos.e_lfanew, sizeof headers);
    return headers.OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
  }();
  return console;
}

bool MayShowBox() {
  static_assert(windows_layer::kVisibleStation == WSF_VISIBLE);
  static const bool may = [] {
    std::optional<std::uint32_t> station_flags;
    USEROBJECTFLAGS flags{};
    const HWINSTA station = GetProcessWindowStation();
    if (station != nullptr &&
        GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags,
                                  nullptr)) {
      station_flags = flags.dwFlags;
    }
    std::optional<std::uint32_t> session;
    DWORD session_id = 0;
    if (ProcessIdToSessionId(GetCurrentProcessId(), &session_id)) {
      session = session_id;
    }
    return windows_layer::MayShowMessageBox(IsConsoleProgram(), station_flags,
                                            session);
  }();
  return may;
}

// Shows `laid_out` (as BoxLayout lays text out) in a message box.
void ShowBox(const std::string& laid_out, UINT icon) {
  if (!MayShowBox()) return;
  MessageBoxW(nullptr, windows_layer::ShownWide(laid_out).c_str(), L"dbfshort",
              MB_OK | icon | MB_SETFOREGROUND);
}

// Standard output, or else for the windowed program the console of the
// process that started it.
HANDLE OutputHandle() {
  static const HANDLE handle = [] {
    if (const HANDLE own = UsableHandle(STD_OUTPUT_HANDLE)) return own;
    if (IsConsoleProgram() || !AttachConsole(ATTACH_PARENT_PROCESS)) {
      return HANDLE{nullptr};
    }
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
  ShowBox(BoxText(line), MB_ICONERROR);
}

void ShowOutput(const std::string& text) {
  ShownOutput shown;
  shown.Add(text);
  shown.End();
}

ShownOutput::ShownOutput() {
  // Started with no console (from a shortcut, say): the answer in a box.
  if (OutputHandle() == nullptr && !IsConsoleProgram()) box_.emplace();
}

void ShownOutput::Add(const std::string& text) {
  if (box_) {
    box_->Add(text);
    return;
  }
  pending_ += text;
  if (pending_.size() >= kWrittenAtOnce) {
    WriteOutput(pending_);
    pending_.clear();
  }
}

void ShownOutput::End() {
  if (box_) {
    ShowBox(box_->Text(), MB_ICONINFORMATION);
    return;
  }
  WriteOutput(pending_);
  pending_.clear();
}

void WriteOutput(const std::string& text) {
  const HANDLE handle = OutputHandle();
  if (handle == nullptr) {
    // The console program was started with its output closed, and fails
    // as a POSIX program does. Without any console the windowed one has
    // nobody to tell; that is not a failure.
    if (IsConsoleProgram()) {
      windows_layer::FailWithError("write", "standard output",
                                   ERROR_INVALID_HANDLE);
    }
    return;
  }
  if (!WriteText(handle, text)) {
    windows_layer::FailWithLastError("write", "standard output");
  }
}

std::unique_ptr<ProgressView> MakeProgressView(ProgressWanted wanted) {
  const HANDLE error = UsableHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  const bool console = error != nullptr && GetConsoleMode(error, &mode);
  // Asked only where it matters, as it reads the window station.
  const bool may_show_box = error == nullptr && MayShowBox();
  switch (windows_layer::WhereProgressIsShown(wanted, error != nullptr, console,
                                              may_show_box)) {
    case windows_layer::ProgressShownIn::kNowhere:
      return nullptr;
    case windows_layer::ProgressShownIn::kWindow:
      return std::make_unique<windows_layer::ProgressWindow>();
    case windows_layer::ProgressShownIn::kLine:
      break;
  }
  return std::make_unique<TerminalLine>(
      // A line that cannot be shown is no failure of the run.
      [error](const std::string& text) { WriteText(error, text); },
      [error] {
        CONSOLE_SCREEN_BUFFER_INFO screen;
        if (!GetConsoleScreenBufferInfo(error, &screen)) return std::size_t{0};
        return static_cast<std::size_t>(screen.srWindow.Right -
                                        screen.srWindow.Left + 1);
      });
}

std::string PlatformHelp() {
  return "\n"
         "Typed in cmd or PowerShell, 'dbfshort' runs dbfshort.com, which "
         "waits, gives\n"
         "its exit status and writes to the console. dbfshort.exe is for "
         "double-clicks,\n"
         "drops and shortcuts, and shows a failure in a box; from a prompt,\n"
         "'start /wait dbfshort.exe' waits for it too.\n";
}

}  // namespace dbfshort
