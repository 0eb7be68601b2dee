#ifndef DBFSHORT_PLATFORM_WINDOWS_PLACED_NAMES_H_
#define DBFSHORT_PLATFORM_WINDOWS_PLACED_NAMES_H_

// The copies moved onto their names in a batch, whose entries still owe a
// flush. Microsoft's FAT driver writes a file's folder entry with a flush of
// that file, and flushes no folder but the root, so on FAT (and likely
// exFAT) the folder's flush alone would not keep the names. Each copy is
// held open from its move to the batch's end, where the flushes run side by
// side.

#include <windows.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/windows/handles.h"
#include "platform/windows/side_by_side.h"

namespace dbfshort::windows_layer {

class PlacedNames {
 public:
  explicit PlacedNames(SideBySide& side_by_side)
      : side_by_side_(side_by_side) {}

  // The copy open as `file` now stands at `name` in its folder, which the
  // run names `destination`.
  void Add(UniqueHandle file, const std::wstring& name,
           std::string destination);

  // Whether a copy held here stands at `name`, in any case of its letters:
  // held open without sharing, it would keep a move over it or a delete of
  // it from its turn.
  bool Holds(const std::wstring& name) const;

  // Flushes every copy held here, side by side, and lets go of them all.
  // Throws FileSystemError for the first of them, in the order they were
  // placed, whose flush failed.
  void FlushAll();

 private:
  struct Placed {
    UniqueHandle file;
    std::string destination;
  };
  SideBySide& side_by_side_;
  std::vector<Placed> placed_;
  std::unordered_set<std::wstring> names_;  // upper case
};

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_PLACED_NAMES_H_
