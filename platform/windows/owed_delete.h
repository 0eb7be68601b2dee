#ifndef DBFSHORT_PLATFORM_WINDOWS_OWED_DELETE_H_
#define DBFSHORT_PLATFORM_WINDOWS_OWED_DELETE_H_

// A file entry's delete, owed until the file system's next step: when that
// is the copy to the same entry, the copy's move replaces the entry in the
// same step, so that the name never stands empty; any other step that
// touches a file (every member of FileSystem but those that only read text
// or flags) settles it first, so that a failed delete is reported as the
// delete before that step does anything. Plain C++, so that the order of its
// steps is tested on any machine.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace dbfshort::windows_layer {

// An entry to delete: as the user knows it, as the system does, and with
// its own attributes as the listing or a look showed them; and the folder
// it is in, as the layer holds it, kept while the delete is owed.
struct EntryToDelete {
  std::string path;
  std::wstring system_path;
  std::uint32_t attributes = 0;
  std::shared_ptr<void> folder;
};

class OwedDelete {
 public:
  // Deletes an entry at once, throwing FileSystemError as its delete.
  using Delete = std::function<void(const EntryToDelete&)>;
  // Moves a copy to its destination, replacing whatever stands there; gives
  // 0 or the system's error.
  using Move = std::function<std::uint32_t()>;

  explicit OwedDelete(Delete delete_now) : delete_now_(std::move(delete_now)) {}

  // Owes the delete of `entry` to the next step, after any owed before;
  // deletes it at once where no move may take it over.
  void Owe(EntryToDelete entry, bool move_may_replace);

  // Deletes the entry owed, if any: the one place it goes. The debt is
  // paid either way, so that a failed delete is reported once.
  void Settle();

  // Moves a copy to `system_path` with `move`, giving its error. The move
  // takes over the delete owed there, replacing the entry; where the entry
  // does not give way, it is deleted alone (and that fails as its delete)
  // and the move tried once more. A delete owed elsewhere goes first.
  std::uint32_t MoveOnto(const std::wstring& system_path, const Move& move);

 private:
  Delete delete_now_;
  std::optional<EntryToDelete> owed_;
};

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_OWED_DELETE_H_
