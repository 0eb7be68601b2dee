// A table's copy, made under a temporary name and moved into place.

#include "platform/windows/copy.h"

#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/windows/copy_to_end.h"
#include "platform/windows/entry.h"
#include "platform/windows/error_text.h"
#include "platform/windows/handles.h"
#include "platform/windows/waits.h"

namespace dbfshort::windows_layer {
namespace {

constexpr DWORD kBufferSize = 256 * 1024;

// The attributes the system's copy carries over. An encrypted table's copy
// is made encrypted (EFS), never in plain text.
constexpr DWORD kCopiedAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
    FILE_ATTRIBUTE_ENCRYPTED;

// Copies `from` into `to`, and checks that the copy holds every byte of the
// table, which had `opened_size` when it was opened: a copy named only when
// it is whole.
DWORD CopyData(HANDLE from, HANDLE to, std::uint64_t opened_size,
               std::vector<char>& buffer) {
  if (buffer.size() < kBufferSize) buffer.resize(kBufferSize);
  const CopiedBytes copied = CopyToEnd(
      buffer.data(), kBufferSize,
      [from](char* data, std::uint32_t size, std::uint32_t& got) {
        DWORD read = 0;
        const bool done = ReadFile(from, data, size, &read, nullptr);
        got = read;
        return done ? DWORD{0} : GetLastError();
      },
      [to](const char* data, std::uint32_t size, std::uint32_t& written) {
        DWORD wrote = 0;
        const bool done = WriteFile(to, data, size, &wrote, nullptr);
        written = wrote;
        return done ? DWORD{0} : GetLastError();
      });
  if (copied.error != 0) return copied.error;
  FILE_STANDARD_INFO table;
  FILE_STANDARD_INFO copy;
  if (!GetFileInformationByHandleEx(from, FileStandardInfo, &table,
                                    sizeof table) ||
      !GetFileInformationByHandleEx(to, FileStandardInfo, &copy, sizeof copy)) {
    return GetLastError();
  }
  // Its reads ended before the table did, or another program changed the
  // table's length meanwhile.
  const DWORD check =
      WholeCopyCheck(opened_size, copied.bytes,
                     static_cast<std::uint64_t>(table.EndOfFile.QuadPart),
                     static_cast<std::uint64_t>(copy.EndOfFile.QuadPart));
  // Writes the file system dropped: its flush says why, as a file system
  // that fails late (NFS, FUSE) reports it.
  if (check == kCopyLostWrites && !FlushFileBuffers(to)) return GetLastError();
  return check;
}

}  // namespace

TableCopy::TableCopy(std::string source, const EntryIn& table,
                     const WorkFolder& work, std::string destination,
                     std::wstring destination_name)
    : source_(std::move(source)),
      destination_(std::move(destination)),
      destination_name_(std::move(destination_name)),
      table_entry_(table),
      work_(work) {
  const std::string operation = CopyOperation(source_);
  if (const DWORD error = OpenTable(size_)) {
    FailWithError(operation, destination_, error);
  }
  if (!GetFileInformationByHandleEx(table_.get(), FileBasicInfo,
                                    &table_information_,
                                    sizeof table_information_)) {
    FailWithLastError(operation, destination_);
  }
}

DWORD TableCopy::OpenTable(std::uint64_t& size) {
  // Shared with everything: a table is only ever read, and another program
  // may go on using it meanwhile. One that holds it without sharing may let
  // go within seconds.
  const DWORD error = RetryWhileHeld([&] {
    table_ = OpenIn(table_entry_, GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY);
    return table_ ? DWORD{0} : GetLastError();
  });
  if (error != 0) return error;
  if (GetFileType(table_.get()) != FILE_TYPE_DISK) return kNotARegularFile;
  LARGE_INTEGER length;
  if (!GetFileSizeEx(table_.get(), &length)) return GetLastError();
  size = static_cast<std::uint64_t>(length.QuadPart);
  return 0;
}

TableCopy::~TableCopy() {
  if (waiting_ != nullptr) {
    waiting_->erase(std::remove(waiting_->begin(), waiting_->end(), this),
                    waiting_->end());
  }
  Discard();
}

DWORD TableCopy::attributes() const {
  const DWORD attributes =
      table_information_.FileAttributes & kCopiedAttributes;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

DWORD TableCopy::Make(std::vector<char>& buffer) {
  // A part of the table that another program has locked (a database's
  // record lock) may be let go within seconds.
  return RetryWhileHeld([&] { return MakeOnce(buffer); });
}

DWORD TableCopy::MakeOnce(std::vector<char>& buffer) {
  // Made again after an earlier try, which may have stopped halfway or
  // whose flush failed, the table is opened afresh: a file system that lost
  // its connection meanwhile (sshfs -o reconnect) reads nothing more through
  // what was opened before. It must still be a file on a disk, of its size.
  if (read_before_) {
    std::uint64_t size = 0;
    if (const DWORD error = OpenTable(size)) return error;
    if (size != size_) return kTableChangedSize;
  }
  read_before_ = true;
  copy_ = CreateTemporaryFile(work_, attributes(), FILE_SEQUENTIAL_ONLY);
  if (!copy_) return GetLastError();
  DWORD error = CopyData(table_.get(), copy_.get(), size_, buffer);
  if (error == 0) {
    FILE_BASIC_INFO times{};  // zero: the copy's own
    times.LastWriteTime = table_information_.LastWriteTime;
    if (!SetFileInformationByHandle(copy_.get(), FileBasicInfo, &times,
                                    sizeof times)) {
      error = GetLastError();
    }
  }
  if (error != 0) Discard();
  return error;
}

DWORD TableCopy::Flush() {
  if (waiting_ != nullptr) {
    waiting_->erase(std::remove(waiting_->begin(), waiting_->end(), this),
                    waiting_->end());
    waiting_ = nullptr;
  }
  return NoteFlush(FlushData());
}

DWORD TableCopy::FlushData() const {
  return FlushFileBuffers(copy_.get()) ? 0 : GetLastError();
}

DWORD TableCopy::NoteFlush(DWORD error) {
  if (error != 0) {
    Discard();
    return error;
  }
  flushed_ = true;
  // The copy is safe: the table is held no longer, so that nothing here
  // keeps another name of the same file from being replaced.
  table_.reset();
  return 0;
}

DWORD TableCopy::PlaceAt(const EntryIn& destination) {
  const DWORD error =
      MoveOver(copy_.get(), destination, /*replace=*/true, work_.volume);
  if (error == 0) placed_ = std::move(copy_);
  return error;
}

UniqueHandle TableCopy::TakePlaced() { return std::move(placed_); }

void TableCopy::Discard() {
  if (!copy_) return;
  DeleteOwnFile(copy_.get());
  copy_.reset();
  flushed_ = false;
}

}  // namespace dbfshort::windows_layer
