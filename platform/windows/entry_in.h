#ifndef DBFSHORT_PLATFORM_WINDOWS_ENTRY_IN_H_
#define DBFSHORT_PLATFORM_WINDOWS_ENTRY_IN_H_

// Entries reached through their folder's open handle and a bare name, never
// by path text: a folder of the run is checked when it is entered and held,
// and every name in it is then looked up in that very folder, wherever it
// has moved since. The calls are the system's own (NtCreateFile,
// NtSetInformationFile) with a root handle; their status comes back as the
// Win32 error the rest of this layer reports.

#include <windows.h>

#include <optional>
#include <string>

#include "platform/windows/handles.h"

namespace dbfshort::windows_layer {

// The entry `name` (a bare name) in the open folder `folder`.
struct EntryIn {
  HANDLE folder;
  std::wstring name;
};

// Opens or creates `entry` as NtCreateFile does, with `access` (SYNCHRONIZE
// and FILE_READ_ATTRIBUTES added, as CreateFileW adds them), `sharing`,
// `disposition` (FILE_OPEN, FILE_CREATE), `options` (FILE_SYNCHRONOUS_IO_
// NONALERT added) and `attributes` for a new file. An invalid handle on
// failure, with the thread's last error.
UniqueHandle OpenIn(const EntryIn& entry, ACCESS_MASK access, ULONG sharing,
                    ULONG disposition, ULONG options, ULONG attributes = 0);

// The attributes of `entry` itself (a link's own, never its target's);
// nothing on failure, with the last error.
std::optional<DWORD> AttributesIn(const EntryIn& entry);

// The reparse tag of `entry` itself; 0 when it cannot be read, which counts
// as a link.
DWORD ReparseTagIn(const EntryIn& entry);

// Renames the open `file` to `destination`: with the extended class and
// `flags` (FILE_RENAME_FLAG_*), or with the older one and `replace` where
// `extended` is false. Returns 0 or the error.
DWORD RenameTo(HANDLE file, const EntryIn& destination, bool extended,
               ULONG flags, bool replace);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_ENTRY_IN_H_
