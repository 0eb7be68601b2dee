// Entries reached through their folder's open handle and a bare name.

#include "platform/windows/entry_in.h"

#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/windows/handles.h"

namespace dbfshort::windows_layer {
namespace {

constexpr auto kFileRenameInformationEx =
    static_cast<FILE_INFORMATION_CLASS>(65);
constexpr auto kFileRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);

// Names ignore case, as every Win32 call that takes a path does.
struct ObjectName {
  explicit ObjectName(const EntryIn& entry) {
    text.Buffer = const_cast<PWSTR>(entry.name.c_str());
    text.Length = static_cast<USHORT>(entry.name.size() * sizeof(wchar_t));
    text.MaximumLength = static_cast<USHORT>(text.Length + sizeof(wchar_t));
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE,
                               entry.folder, nullptr);
  }
  ObjectName(const ObjectName&) = delete;
  ObjectName& operator=(const ObjectName&) = delete;

  UNICODE_STRING text;
  OBJECT_ATTRIBUTES attributes;
};

DWORD ErrorOf(NTSTATUS status) {
  return NT_SUCCESS(status) ? 0 : RtlNtStatusToDosError(status);
}

}  // namespace

UniqueHandle OpenIn(const EntryIn& entry, ACCESS_MASK access, ULONG sharing,
                    ULONG disposition, ULONG options, ULONG attributes) {
  // A name past what the call can carry is never shortened.
  if (entry.name.size() * sizeof(wchar_t) >= 0xFFFF) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return UniqueHandle();
  }
  ObjectName name(entry);
  IO_STATUS_BLOCK io{};
  HANDLE handle = INVALID_HANDLE_VALUE;
  const NTSTATUS status = NtCreateFile(
      &handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &name.attributes,
      &io, nullptr, attributes, sharing, disposition,
      options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (!NT_SUCCESS(status)) {
    // A folder where a file is wanted: what CreateFileW says of it.
    SetLastError(status == static_cast<NTSTATUS>(0xC00000BA)
                     ? ERROR_ACCESS_DENIED
                     : ErrorOf(status));
    return UniqueHandle();
  }
  return UniqueHandle(handle);
}

namespace {

// The attributes and reparse tag of `entry` itself, opened as itself.
std::optional<FILE_ATTRIBUTE_TAG_INFO> TagInfoIn(const EntryIn& entry) {
  const UniqueHandle handle =
      OpenIn(entry, FILE_READ_ATTRIBUTES,
             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
             FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!handle || !GetFileInformationByHandleEx(
                     handle.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return std::nullopt;
  }
  return tag;
}

}  // namespace

std::optional<DWORD> AttributesIn(const EntryIn& entry) {
  const std::optional<FILE_ATTRIBUTE_TAG_INFO> tag = TagInfoIn(entry);
  if (!tag) return std::nullopt;
  return tag->FileAttributes;
}

DWORD ReparseTagIn(const EntryIn& entry) {
  const std::optional<FILE_ATTRIBUTE_TAG_INFO> tag = TagInfoIn(entry);
  return tag ? tag->ReparseTag : 0;
}

DWORD RenameTo(HANDLE file, const EntryIn& destination, bool extended,
               ULONG flags, bool replace) {
  const std::size_t name_bytes = destination.name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(
      offsetof(FILE_RENAME_INFORMATION, FileName) + name_bytes +
      sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  // The extended form's flags take the place of the older one's "replace"
  // byte and its padding.
  if (extended) {
    std::memcpy(buffer.data(), &flags, sizeof flags);
  } else {
    info->ReplaceIfExists = replace ? TRUE : FALSE;
  }
  info->RootDirectory = destination.folder;
  info->FileNameLength = static_cast<ULONG>(name_bytes);
  std::memcpy(info->FileName, destination.name.c_str(), name_bytes);
  // Called directly: the Win32 wrapper of some systems (Wine's) makes a
  // full path of the name, which would drop the root.
  IO_STATUS_BLOCK io{};
  return ErrorOf(NtSetInformationFile(
      file, &io, info, static_cast<ULONG>(buffer.size()),
      extended ? kFileRenameInformationEx : kFileRenameInformation));
}

}  // namespace dbfshort::windows_layer
