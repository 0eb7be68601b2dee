// A file entry's delete, owed until the file system's next step.

#include "platform/windows/owed_delete.h"

#include <utility>

namespace dbfshort::windows_layer {

void OwedDelete::Owe(EntryToDelete entry, bool move_may_replace) {
  Settle();
  owed_ = std::move(entry);
  if (!move_may_replace) Settle();
}

void OwedDelete::Settle() {
  if (!owed_) return;
  const EntryToDelete entry = std::move(*owed_);
  owed_.reset();
  delete_now_(entry);
}

std::uint32_t OwedDelete::MoveOnto(const std::wstring& system_path,
                                   const Move& move) {
  if (!owed_ || owed_->system_path != system_path) {
    Settle();
    return move();
  }
  const std::uint32_t error = move();
  if (error == 0) {
    owed_.reset();
    return 0;
  }
  Settle();
  return move();
}

}  // namespace dbfshort::windows_layer
