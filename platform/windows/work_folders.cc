// The run's work folders and the names given out in them.

#include "platform/windows/work_folders.h"

#include <windows.h>

#include <cstdint>
#include <map>

#include "platform/windows/work_folder_name.h"

namespace dbfshort::windows_layer {
namespace {

std::wstring Base36(unsigned long long value) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(),
                  L"0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
    value /= 36;
  } while (value != 0);
  return digits;
}

// A mark of this run's: the first (`turn` 0) in the names of its
// temporaries and its first work folder in each folder, each later one in
// the name of a later work folder there. Drawn from what is drawn once.
std::wstring MarkOf(unsigned turn) {
  static const unsigned long long drawn = [] {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<unsigned long long>(now.QuadPart) ^ GetTickCount64() ^
           (std::uint64_t{GetCurrentProcessId()} << 32);
  }();
  // Mixed, so that close pids and instants give unlike marks.
  unsigned long long mixed = (drawn + turn) * 0x9E3779B97F4A7C15ULL;
  mixed ^= mixed >> 29;
  constexpr unsigned long long kMarks = 36ULL * 36 * 36 * 36 * 36;
  std::wstring text = Base36(mixed % kMarks);
  text.insert(text.begin(), kRunMarkLength - text.size(), L'0');
  return text;
}

// This run's mark in the names of its temporaries.
const std::wstring& RunMark() {
  static const std::wstring mark = MarkOf(0);
  return mark;
}

// The names of this run's work folders, by turn, each with its separators
// as it ends a work folder's path.
std::vector<std::wstring>& OwnWorkFolderNames() {
  static std::vector<std::wstring> names;
  return names;
}

const std::wstring& OwnWorkFolderName(unsigned turn) {
  std::vector<std::wstring>& names = OwnWorkFolderNames();
  while (names.size() <= turn) {
    const std::wstring mark = MarkOf(static_cast<unsigned>(names.size()));
    const std::u16string units =
        WorkFolderName(std::u16string(mark.begin(), mark.end()));
    names.push_back(L"\\" + std::wstring(units.begin(), units.end()) + L"\\");
  }
  return names[turn];
}

bool IsOwnWorkFolder(const std::wstring& folder) {
  for (const std::wstring& name : OwnWorkFolderNames()) {
    if (folder.ends_with(name)) return true;
  }
  return false;
}

// The next number of a temporary in each folder, from 0, so that a long
// run's numbers stay short.
std::map<std::wstring, unsigned>& NextNumbers() {
  static std::map<std::wstring, unsigned> next_numbers;
  return next_numbers;
}

std::wstring TemporaryPath(const std::wstring& folder, unsigned number) {
  if (IsOwnWorkFolder(folder)) {
    return folder + Base36(number);
  }
  return folder + L".dbf" + RunMark() + L"-" + Base36(number) + L".tmp";
}

}  // namespace

std::wstring WorkFolderIn(const std::wstring& folder, unsigned turn) {
  return folder + OwnWorkFolderName(turn).substr(1);
}

std::wstring NextTemporaryName(const std::wstring& folder) {
  return TemporaryPath(folder, NextNumbers()[folder]++).substr(folder.size());
}

unsigned TemporariesGiven(const std::wstring& folder) {
  const auto given = NextNumbers().find(folder);
  return given == NextNumbers().end() ? 0 : given->second;
}

std::vector<std::wstring> TemporaryNamesGiven(const std::wstring& folder) {
  std::vector<std::wstring> names;
  const auto given = NextNumbers().find(folder);
  if (given == NextNumbers().end()) return names;
  for (unsigned number = 0; number < given->second; ++number) {
    names.push_back(TemporaryPath(folder, number).substr(folder.size()));
  }
  return names;
}

void ForgetTemporaryNumbers(const std::wstring& folder) {
  NextNumbers().erase(folder);
}

}  // namespace dbfshort::windows_layer
