// The paths named on the command line.

#include "platform/windows/named_paths.h"

#include <windows.h>

#include <optional>
#include <string>

#include "platform/path_text.h"
#include "platform/utf16_text.h"
#include "platform/windows/attributes.h"
#include "platform/windows/error_rules.h"
#include "platform/windows/error_text.h"
#include "platform/windows/handles.h"
#include "platform/windows/path_meaning.h"
#include "platform/windows/system_paths.h"
#include "platform/windows/waits.h"
#include "platform/windows/wide_text.h"

namespace dbfshort::windows_layer {
namespace {

// Whether `path` opens as something other than a file on a disk: a FIFO, a
// socket or a device, which Wine may show as a plain file or not at all.
bool OpensAsNoDiskFile(const std::wstring& path) {
  const UniqueHandle entry(
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return entry && GetFileType(entry.get()) != FILE_TYPE_DISK;
}

// The attributes of what `path` leads to, through any links; nothing for a
// dangling link or a loop of links. Any other failure fails `operation` on
// `shown_path`.
std::optional<DWORD> AttributesThroughLinks(const std::wstring& path,
                                            const std::string& operation,
                                            const std::string& shown_path) {
  // Opening follows the link; asking for attributes only reads no data.
  const UniqueHandle target =
      OpenShared(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  if (!target) {
    const DWORD error = GetLastError();
    if (LeadsNowhere(error)) return std::nullopt;
    FailWithError(operation, shown_path, error);
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(target.get(), &information)) {
    FailWithLastError(operation, shown_path);
  }
  return information.dwFileAttributes;
}

}  // namespace

std::string AbsolutePathName(const std::string& path) {
  const std::optional<std::u16string> units = Utf16FromUtf8(path);
  if (!units) FailWithError("find", path, ERROR_NO_UNICODE_TRANSLATION);
  // A device or nothing at all has no full path as a file: it stays as
  // typed, for LookUpPath to tell so, and for no report to show the
  // system's "\\.\" form of it.
  if (MeaningOf(*units) != PathMeaning::kEntry) return path;
  const std::wstring wide(units->begin(), units->end());
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(
        wide.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0) FailWithLastError("find", path);
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);  // the size asked for, with its terminator
  }
  // "D:\" keeps its separator (without it, it means D's current directory);
  // "D:\data\" and "\\server\share\" lose theirs.
  while (full.size() > 1 && IsSeparator(full.back(), PathStyle::kWindows) &&
         !IsSeparator(full[full.size() - 2], PathStyle::kWindows) &&
         full[full.size() - 2] != L':') {
    full.pop_back();
  }
  return Utf8FromWide(full);
}

PathEntry LookUpPath(const std::string& path) {
  const std::optional<std::u16string> units = Utf16FromUtf8(path);
  if (!units) FailWithError("check", path, ERROR_NO_UNICODE_TRANSLATION);
  switch (MeaningOf(*units)) {
    case PathMeaning::kNothing:
      return {};
    case PathMeaning::kDevice:
      return {PathKind::kOther, ""};
    case PathMeaning::kEntry:
      break;
  }
  const std::wstring wide = SystemPath(path, "check", path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (NamesNothing(error)) return {};
    // Wine gives no attributes for a FIFO or a socket.
    if (error == ERROR_INVALID_PARAMETER && OpensAsNoDiskFile(wide)) {
      return {PathKind::kOther, ""};
    }
    FailWithError("check", path, error);
  }
  if (IsReparsePoint(attributes)) {
    const std::optional<DWORD> target =
        AttributesThroughLinks(wide, "check", path);
    if (!target) return {};
    attributes = *target;
  }
  if (IsDirectory(attributes)) return {PathKind::kFolder, ""};
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return {PathKind::kOther, ""};
  // Wine shows a FIFO, a socket or a device as a plain file: only an open
  // one tells.
  {
    // A table dropped while a scanner or an indexer holds it, as its copy
    // would, waits for it a while.
    UniqueHandle file;
    const DWORD error = RetryWhileHeld([&] {
      file = UniqueHandle(
          CreateFileW(wide.c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, 0, nullptr));
      return file ? DWORD{0} : GetLastError();
    });
    if (!file) {
      if (NamesNothing(error)) return {};
      FailWithError("check", path, error);
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
      return {PathKind::kOther, ""};
    }
  }
  // The path names an existing file, so it holds no wildcard: the search
  // finds that one entry, with its name as the folder spells it.
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW(wide.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    if (NamesNothing(GetLastError())) return {};
    FailWithLastError("check", path);
  }
  FindClose(search);
  return {PathKind::kFile, Utf8FromWide(entry.cFileName)};
}

}  // namespace dbfshort::windows_layer
