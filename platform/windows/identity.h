#ifndef DBFSHORT_PLATFORM_WINDOWS_IDENTITY_H_
#define DBFSHORT_PLATFORM_WINDOWS_IDENTITY_H_

#include <windows.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace dbfshort::windows_layer {

// A file's id on its volume: the 128-bit one where the volume gives it (on
// ReFS the 64-bit index is not unique), else the 64-bit index, widened. All
// zeros when not known.
struct FileId {
  std::uint64_t low = 0;
  std::uint64_t high = 0;

  bool known() const { return low != 0 || high != 0; }
  friend auto operator<=>(const FileId&, const FileId&) = default;
};

FileId FileIdFrom(const FILE_ID_128& id);

// What makes an entry the very one it is, whatever path leads to it: its
// volume and its id there.
struct EntryIdentity {
  std::uint64_t volume = 0;
  FileId file;

  // Whether no other entry can have it. Wine gives the serial 0 to every
  // mount point that is no drive's root, and every tmpfs root has the same
  // id, so two such folders would look like one.
  bool surely_unique() const { return volume != 0 && file.known(); }
  friend auto operator<=>(const EntryIdentity&, const EntryIdentity&) = default;
};

// The identity of the open `handle`, from FILE_ID_INFO where the system
// gives it, else from its 64-bit index and 32-bit volume serial. One volume
// always gives the same kind. Nothing when the system says neither.
std::optional<EntryIdentity> IdentityOf(HANDLE handle);

// The reparse tag of the entry at `path` itself (never what a link leads
// to); 0 when it cannot be read, which counts as a link.
DWORD ReparseTagAt(const std::wstring& path);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_IDENTITY_H_
