// Prints, as UTF-8, the text of the message box titled by the argument, as
// its text control shows it; exits 1 when no such box is open. Run under
// the same Wine server as the program that shows the box: Wine's boxes copy
// nothing to the clipboard, so this is how a test reads what the box says.
// Given WORDS and SECONDS, it says "watching" once the box is open, then
// reads it every millisecond until its text holds WORDS, for a text shown
// only a moment, and prints that text; it exits 1, printing the last text
// read, when the box closes or SECONDS pass first.
//   read_message_box.exe TITLE [WORDS SECONDS]

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// The class Windows gives dialog boxes, message boxes among them.
constexpr wchar_t kDialogClass[] = L"#32770";

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1,
                    L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

BOOL CALLBACK CollectStaticText(HWND child, LPARAM found) {
  wchar_t class_name[32];
  if (GetClassNameW(child, class_name, 32) > 0 &&
      lstrcmpiW(class_name, L"Static") == 0) {
    // The icon is a Static control too, with no text.
    const std::wstring text = WindowText(child);
    if (!text.empty()) *reinterpret_cast<std::wstring*>(found) += text;
  }
  return TRUE;
}

std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                       static_cast<int>(text.size()), nullptr,
                                       0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::wstring BoxText(HWND box) {
  std::wstring text;
  EnumChildWindows(box, CollectStaticText, reinterpret_cast<LPARAM>(&text));
  return text;
}

void Print(const std::wstring& text) {
  const std::string line = Utf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

HWND OpenBox(const wchar_t* title) {
  const HWND box = FindWindowW(kDialogClass, title);
  return box != nullptr && IsWindowVisible(box) ? box : nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && argc != 4) {
    std::fputs("usage: read_message_box.exe TITLE [WORDS SECONDS]\n", stderr);
    return 2;
  }
  const HWND box = OpenBox(argv[1]);
  if (box == nullptr) return 1;
  if (argc == 2) {
    Print(BoxText(box));
    return 0;
  }
  std::fputs("watching\n", stdout);
  std::fflush(stdout);
  const ULONGLONG end =
      GetTickCount64() + std::wcstoul(argv[3], nullptr, 10) * 1000ULL;
  std::wstring text;
  while (OpenBox(argv[1]) == box && GetTickCount64() < end) {
    text = BoxText(box);
    if (text.find(argv[2]) != std::wstring::npos) {
      Print(text);
      return 0;
    }
    Sleep(1);
  }
  Print(text);
  return 1;
}
