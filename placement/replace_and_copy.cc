#include "placement/replace_and_copy.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace dbfshort {
namespace {

// The steps of one placement after its table is open (and maybe copied).
void Replace(FileSystem& file_system, PendingCopy& copy,
             const std::string& target_path) {
  // The delete comes first even though the copy may overwrite: a read-only
  // file or a link at the target must give way to a fresh regular file.
  if (file_system.fileexists(target_path)) {
    file_system.deletefile(target_path, /*force=*/true);
  }
  file_system.copyfile(copy, target_path, /*overwrite=*/true);
}

// Places copies[first..] up to a batch's end; returns where it stopped.
std::size_t PlaceBatch(FileSystem& file_system,
                       const std::vector<PlannedCopy>& copies,
                       std::size_t first,
                       const std::function<void(const PlannedCopy&)>& placed) {
  const std::size_t end = std::min(copies.size(), first + kCopiesPerBatch);
  std::vector<std::unique_ptr<PendingCopy>> pending;
  // Where a table could not be opened: it fails in its turn, as it would
  // one table after another.
  std::exception_ptr open_failure;
  bool all_prepared = true;
  for (std::size_t next = first; next < end && all_prepared; ++next) {
    try {
      pending.push_back(
          file_system.OpenTable(copies[next].name, copies[next].target_path));
    } catch (const FileSystemError&) {
      open_failure = std::current_exception();
      break;
    }
    try {
      file_system.PrepareCopy(*pending.back());
    } catch (const FileSystemError&) {
      if (!file_system.MayDeleteBeforeCopy()) {
        // Its short name may be a table's only file, so the copy is made
        // ahead or not at all: first of the next batch, with nothing else
        // held; failing as the first, it ends the run.
        if (pending.size() == 1) throw;
        pending.pop_back();
        break;
      }
      // Made ahead, this copy met what the one-table way may not (the old
      // copies still taking their room): copyfile makes it in its turn,
      // after the delete, and fails there if it fails again.
      all_prepared = false;
    }
  }
  if (all_prepared ? !pending.empty() : pending.size() > 1) {
    file_system.FlushCopies();
  }
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const PlannedCopy& copy = copies[first + i];
    Replace(file_system, *pending[i], copy.target_path);
    pending[i].reset();
    if (placed) placed(copy);
  }
  if (open_failure) std::rethrow_exception(open_failure);
  return first + pending.size();
}

}  // namespace

void ReplaceAndCopy(FileSystem& file_system, const std::string& name,
                    const std::string& target_path) {
  const std::unique_ptr<PendingCopy> copy =
      file_system.OpenTable(name, target_path);
  Replace(file_system, *copy, target_path);
}

void PlaceCopies(FileSystem& file_system,
                 const std::vector<PlannedCopy>& copies,
                 const std::function<void(const PlannedCopy&)>& placed) {
  if (copies.empty()) return;
  try {
    for (std::size_t next = 0; next < copies.size();) {
      next = PlaceBatch(file_system, copies, next, placed);
    }
  } catch (const FileSystemError&) {
    // The copies made before the failure stay, and should last as well.
    try {
      file_system.FlushNames();
    } catch (const FileSystemError&) {
    }
    throw;
  }
  file_system.FlushNames();
}

}  // namespace dbfshort
