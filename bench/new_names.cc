// Makes an empty file at each name of a list, one after another, in the
// current folder: the least a program pays to put fresh names beside the
// tables of a crowded folder, where under Wine each new name costs a search
// through the whole folder for that name in any case of its letters.
//
//   new_names.exe LIST    (a file of names, one a line)

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: new_names LIST\n", stderr);
    return 2;
  }
  FILE* const list = _wfopen(argv[1], L"rb");
  if (list == nullptr) {
    std::fputs("new_names: cannot open the list\n", stderr);
    return 1;
  }
  char line[512];
  while (std::fgets(line, sizeof line, list) != nullptr) {
    std::wstring name;
    for (const char* c = line; *c != '\0' && *c != '\r' && *c != '\n'; ++c) {
      name += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    }
    if (name.empty()) continue;
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "new_names: cannot make %ls: error %lu\n",
                   name.c_str(), GetLastError());
      return 1;
    }
    CloseHandle(file);
  }
  std::fclose(list);
  return 0;
}
