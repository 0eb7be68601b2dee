#ifndef DBFSHORT_PLATFORM_WINDOWS_FILE_IDENTITY_H_
#define DBFSHORT_PLATFORM_WINDOWS_FILE_IDENTITY_H_

// What makes a file the one it is, and when two are known to be one: plain
// C++, so that the rules are tested on any machine, for file systems that
// Wine does not show (WinFsp and Dokan drives report every id as 0).

#include <compare>
#include <cstdint>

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

// Whether `one` and `other` are known to be the same file: the same id on
// the same volume. An unknown id (0, as WinFsp and Dokan drives give
// every file) tells nothing and matches nothing, not even itself.
bool SameFile(const EntryIdentity& one, const EntryIdentity& other);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_FILE_IDENTITY_H_
