// The run's work folders, where its files in the making go.

#include "platform/windows/work_folders.h"

#include <cstdint>
#include <optional>

#include "platform/windows/entry.h"
#include "platform/windows/error_rules.h"
#include "platform/windows/waits.h"
#include "platform/windows/work_folder_name.h"

namespace dbfshort::windows_layer {
namespace {

constexpr ULONG kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

// The name of this run's `turn`th work folder in each folder.
const std::wstring& OwnWorkFolderName(unsigned turn) {
  static std::vector<std::wstring> names;
  while (names.size() <= turn) {
    const std::wstring mark = MarkOf(static_cast<unsigned>(names.size()));
    const std::u16string units =
        WorkFolderName(std::u16string(mark.begin(), mark.end()));
    names.emplace_back(units.begin(), units.end());
  }
  return names[turn];
}

// Deletes the work folder `name` in the open folder `parent`, when it is
// still the one of `identity`; whether it stands there yet (not empty, or
// held by another program).
bool WorkFolderStays(HANDLE parent, const std::wstring& name,
                     const EntryIdentity& identity) {
  const EntryIn at{parent, name};
  constexpr ULONG kOptions = FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT |
                             FILE_OPEN_FOR_BACKUP_INTENT;
  {
    const UniqueHandle folder = OpenIn(at, DELETE | FILE_WRITE_ATTRIBUTES,
                                       kShareAll, FILE_OPEN, kOptions);
    if (!folder) return !IsNotFound(GetLastError());
    if (IdentityOf(folder.get()) != identity) return false;  // not ours
    DeleteOwnFile(folder.get());
  }
  // Closed: gone now, unless the system kept it.
  const UniqueHandle again =
      OpenIn(at, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, kOptions);
  return again || !IsNotFound(GetLastError());
}

}  // namespace

std::wstring TemporaryNames::Next() { return Name(next_++); }

std::vector<std::wstring> TemporaryNames::Given() const {
  std::vector<std::wstring> names;
  for (unsigned number = 0; number < next_; ++number) {
    names.push_back(Name(number));
  }
  return names;
}

std::wstring TemporaryNames::Name(unsigned number) const {
  if (in_work_folder_) return Base36(number);
  return L".dbf" + RunMark() + L"-" + Base36(number) + L".tmp";
}

WorkFolder WorkFolders::In(const HeldFolder& folder) {
  std::vector<Held>& works = held_[folder.path];
  if (works.empty() || (works.back().own && works.back().names->count() >=
                                                kTemporariesPerWorkFolder)) {
    works.push_back(Make(folder, static_cast<unsigned>(works.size())));
  }
  const Held& held = works.back();
  return WorkFolder{held.handle.get(), held.names, held.volume};
}

WorkFolders::Held WorkFolders::Make(const HeldFolder& folder, unsigned turn) {
  Held held;
  held.volume = folder.volume;  // made inside it, or the folder itself
  held.name = OwnWorkFolderName(turn);
  held.parent = DuplicateOf(folder.handle);
  // Only one made here: one found there might lead anywhere.
  held.handle =
      OpenIn(EntryIn{folder.handle, held.name},
             FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE, kShareAll,
             FILE_CREATE, FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT);
  const std::optional<EntryIdentity> identity =
      held.handle ? IdentityOf(held.handle.get()) : std::nullopt;
  if (identity) {
    held.identity = *identity;
    held.own = true;
  } else {
    held.handle = DuplicateOf(folder.handle);
  }
  held.names = std::make_shared<TemporaryNames>(held.own);
  return held;
}

void WorkFolders::RemoveAll() {
  for (auto& [folder, works] : held_) {
    for (Held& work : works) {
      if (work.own) Remove(work);
    }
  }
  held_.clear();
}

void WorkFolders::Remove(Held& work) {
  work.handle.reset();
  RetryWithBackoff([&] {
    if (!WorkFolderStays(work.parent.get(), work.name, work.identity)) {
      return false;
    }
    DeleteTemporariesLeft(work);
    return true;
  });
}

// Every name in a work folder is one this run gave out, and each file was
// deleted in its turn. But under Wine a delete is lost when another run
// held the same file open and moved it meanwhile, and one on an smbnetfs
// share when it comes before that file system has let go of the file
// closed just before: whatever still stands goes again, by name.
void WorkFolders::DeleteTemporariesLeft(const Held& work) {
  const UniqueHandle folder =
      OpenIn(EntryIn{work.parent.get(), work.name},
             FILE_LIST_DIRECTORY | FILE_TRAVERSE, kShareAll, FILE_OPEN,
             FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT |
                 FILE_OPEN_FOR_BACKUP_INTENT);
  if (!folder || IdentityOf(folder.get()) != work.identity) return;
  for (const std::wstring& name : work.names->Given()) {
    DeleteOwnEntry(EntryIn{folder.get(), name});
  }
}

}  // namespace dbfshort::windows_layer
