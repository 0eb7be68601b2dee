// Starts a program with no standard handles at all, as Explorer starts one,
// and gives back its exit status. With --hidden-station it starts it on a
// window station of its own, which has no display, as Task Scheduler's runs
// "whether the user is logged on or not", services and `psexec -s` are:
// there a message box is never seen, and would keep the program waiting.
// A program still running after SECONDS is ended, with status 124.
//   start_without_handles.exe [--hidden-station] SECONDS PROGRAM [ARGUMENT]...
// Exits 125 when it cannot start the program.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr int kTimedOut = 124;
constexpr int kCannotStart = 125;

// The command line for `arguments`, each quoted (none holds a quote).
std::wstring CommandLine(int count, wchar_t** arguments) {
  std::wstring line;
  for (int i = 0; i < count; ++i) {
    if (i > 0) line += L' ';
    line += L'"';
    line += arguments[i];
    line += L'"';
  }
  return line;
}

// A window station made here (the system makes it without WSF_VISIBLE),
// with a desktop in it, by the name a new process is told to use.
bool MakeHiddenStation(std::wstring& desktop) {
  const wchar_t kStation[] = L"dbfshort-hidden";
  const HWINSTA station =
      CreateWindowStationW(kStation, 0, WINSTA_ALL_ACCESS, nullptr);
  if (station == nullptr) return false;
  // A desktop is made in the process's own window station.
  const HWINSTA own = GetProcessWindowStation();
  if (!SetProcessWindowStation(station)) return false;
  const HDESK made =
      CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  SetProcessWindowStation(own);
  if (made == nullptr) return false;
  desktop = std::wstring(kStation) + L"\\Default";
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int next = 1;
  const bool hidden =
      argc > next && std::wcscmp(argv[next], L"--hidden-station") == 0;
  if (hidden) ++next;
  if (argc < next + 2) {
    std::fprintf(stderr,
                 "usage: start_without_handles [--hidden-station] SECONDS "
                 "PROGRAM [ARGUMENT]...\n");
    return kCannotStart;
  }
  const DWORD seconds = std::wcstoul(argv[next++], nullptr, 10);
  std::wstring line = CommandLine(argc - next, argv + next);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // all three left null
  std::wstring desktop;
  if (hidden) {
    if (!MakeHiddenStation(desktop)) {
      std::fprintf(stderr, "no window station: error %lu\n", GetLastError());
      return kCannotStart;
    }
    startup.lpDesktop = desktop.data();
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    std::fprintf(stderr, "cannot start: error %lu\n", GetLastError());
    return kCannotStart;
  }
  CloseHandle(process.hThread);
  if (WaitForSingleObject(process.hProcess, seconds * 1000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, kTimedOut);
    std::fprintf(stderr, "still running after %lu s\n", seconds);
    return kTimedOut;
  }
  DWORD status = kCannotStart;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
