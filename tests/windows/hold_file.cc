// Holds a file open without sharing it, as an indexer, a virus scanner or a
// sync agent may: while it does, no other program can open, delete or
// replace that file.
//   hold_file PATH SECONDS          holds PATH, says "held" on standard
//                                   output, and lets go after SECONDS
//   hold_file --empty PATH SECONDS  says "watching", then for SECONDS grabs
//                                   PATH whenever it is an empty file, and
//                                   holds that one to the end
//   hold_file --shared PATH SECONDS the same, sharing PATH with everyone
//                                   (reading, writing and deleting), as a
//                                   sync client or an indexer may
//   hold_file --folder PATH SECONDS holds the folder PATH so, sharing it
//                                   with no one
//   hold_file --folder-reading PATH SECONDS
//                                   the same, sharing it for reading alone
//   hold_file --make PATH           makes a plain file at PATH and removes
//                                   it again: whether Windows lets one be
//                                   made there
// Exits 0 when it held (or made) something, 1 when it never could, 2 on bad
// usage.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// A folder is opened as one (FILE_FLAG_BACKUP_SEMANTICS).
HANDLE OpenUnshared(const wchar_t* path, DWORD sharing = 0,
                    DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return CreateFileW(path, GENERIC_READ, sharing, nullptr, OPEN_EXISTING, flags,
                     nullptr);
}

int HoldNow(const wchar_t* path, DWORD seconds, DWORD sharing = 0,
            DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  const HANDLE file = OpenUnshared(path, sharing, flags);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("cannot hold: error %lu\n", GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  Sleep(seconds * 1000);
  CloseHandle(file);
  return 0;
}

int HoldWhenEmpty(const wchar_t* path, DWORD seconds) {
  const ULONGLONG end = GetTickCount64() + seconds * 1000ULL;
  std::printf("watching\n");
  std::fflush(stdout);
  while (GetTickCount64() < end) {
    const HANDLE file = OpenUnshared(path);
    if (file == INVALID_HANDLE_VALUE) continue;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart == 0) {
      std::printf("held an empty file\n");
      std::fflush(stdout);
      const ULONGLONG now = GetTickCount64();
      if (now < end) Sleep(static_cast<DWORD>(end - now));
      CloseHandle(file);
      return 0;
    }
    CloseHandle(file);
  }
  return 1;
}

int MakeOnce(const wchar_t* path) {
  const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("cannot make: error %lu\n", GetLastError());
    return 1;
  }
  CloseHandle(file);
  DeleteFileW(path);
  std::printf("made\n");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--make") return MakeOnce(argv[2]);
  if (argc == 3) return HoldNow(argv[1], std::wcstoul(argv[2], nullptr, 10));
  if (argc == 4 && std::wstring(argv[1]) == L"--shared") {
    return HoldNow(argv[2], std::wcstoul(argv[3], nullptr, 10),
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  }
  if (argc == 4 && std::wstring(argv[1]) == L"--folder") {
    return HoldNow(argv[2], std::wcstoul(argv[3], nullptr, 10), 0,
                   FILE_FLAG_BACKUP_SEMANTICS);
  }
  if (argc == 4 && std::wstring(argv[1]) == L"--folder-reading") {
    return HoldNow(argv[2], std::wcstoul(argv[3], nullptr, 10), FILE_SHARE_READ,
                   FILE_FLAG_BACKUP_SEMANTICS);
  }
  if (argc == 4 && std::wstring(argv[1]) == L"--empty") {
    return HoldWhenEmpty(argv[2], std::wcstoul(argv[3], nullptr, 10));
  }
  std::fprintf(stderr,
               "usage: hold_file [--empty | --shared | --folder | "
               "--folder-reading] PATH SECONDS | --make PATH\n");
  return 2;
}
