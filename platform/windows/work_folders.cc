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

WorkFolder OwnWorkFolder::In(HANDLE folder, DWORD volume) {
  if (made_.empty()) {
    volume_ = volume;  // made inside it, or the folder itself
    if (!MakeNext(folder)) {
      Made& work = made_.emplace_back();
      work.parent = DuplicateOf(folder);
      work.handle = DuplicateOf(folder);
      work.names = std::make_shared<TemporaryNames>(false);
    }
  } else if (made_.back().own &&
             made_.back().names->count() >= kTemporariesPerWorkFolder) {
    // Where the next cannot be made (a full disk has no block for it), the
    // run goes on in the one it has, whose names only grow longer: never in
    // the folder itself, where a longer name may need a block too.
    MakeNext(folder);
  }
  const Made& work = made_.back();
  return WorkFolder{work.handle.get(), work.names, volume_};
}

bool OwnWorkFolder::MakeNext(HANDLE folder) {
  Made work;
  work.turn = static_cast<unsigned>(made_.size());
  // Only one made here: one found there might lead anywhere.
  work.handle =
      OpenIn(EntryIn{folder, OwnWorkFolderName(work.turn)},
             FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE, kShareAll,
             FILE_CREATE, FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT);
  const std::optional<EntryIdentity> identity =
      work.handle ? IdentityOf(work.handle.get()) : std::nullopt;
  if (!identity) return false;
  work.parent = DuplicateOf(folder);
  work.identity = *identity;
  work.own = true;
  work.names = std::make_shared<TemporaryNames>(true);
  made_.push_back(std::move(work));
  return true;
}

OwnWorkFolder::~OwnWorkFolder() {
  for (Made& work : made_) {
    if (work.own) Remove(work);
  }
}

void OwnWorkFolder::Remove(Made& work) {
  work.handle.reset();
  RemoveClearingBetween(
      [&] {
        return WorkFolderStays(work.parent.get(), OwnWorkFolderName(work.turn),
                               work.identity);
      },
      [&] { DeleteTemporariesLeft(work); });
}

// Every name in a work folder is one this run gave out, and each file was
// deleted in its turn. But under Wine a delete is lost when another run
// held the same file open and moved it meanwhile, and one on an smbnetfs
// share when it comes before that file system has let go of the file
// closed just before: whatever still stands goes again, by name.
void OwnWorkFolder::DeleteTemporariesLeft(const Made& work) {
  const UniqueHandle folder =
      OpenIn(EntryIn{work.parent.get(), OwnWorkFolderName(work.turn)},
             FILE_LIST_DIRECTORY | FILE_TRAVERSE, kShareAll, FILE_OPEN,
             FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT |
                 FILE_OPEN_FOR_BACKUP_INTENT);
  if (!folder || IdentityOf(folder.get()) != work.identity) return;
  for (const std::wstring& name : work.names->Given()) {
    DeleteOwnEntry(EntryIn{folder.get(), name});
  }
}

}  // namespace dbfshort::windows_layer
