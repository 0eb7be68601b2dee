#include "placement/replace_and_copy.h"

#include <algorithm>
#include <deque>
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

// A copy waiting for its batch.
struct WaitingCopy {
  PlannedCopy copy;
  bool begins_folder = false;
  // Its table, opened for a batch it did not fit in.
  std::unique_ptr<PendingCopy> opened;
};

std::size_t PathBytes(const WaitingCopy& waiting) {
  return waiting.copy.source.size() + waiting.copy.target_path.size();
}

// The copies taken from the plan and not yet placed, at least a batch's
// worth while the plan has more.
class WaitingCopies {
 public:
  WaitingCopies(const NextFolderCopies& next_folder) : next_(next_folder) {}

  std::deque<WaitingCopy>& Fill() {
    std::size_t path_bytes = 0;
    for (const WaitingCopy& waiting : waiting_)
      path_bytes += PathBytes(waiting);
    std::vector<PlannedCopy> folder;
    while (more_ && waiting_.size() < kCopiesPerBatch &&
           path_bytes < kPathBytesWaiting) {
      folder.clear();
      if (!next_(folder)) {
        more_ = false;
        break;
      }
      for (std::size_t i = 0; i < folder.size(); ++i) {
        waiting_.push_back({std::move(folder[i]), i == 0, nullptr});
        path_bytes += PathBytes(waiting_.back());
      }
    }
    return waiting_;
  }

 private:
  const NextFolderCopies& next_;
  bool more_ = true;
  std::deque<WaitingCopy> waiting_;
};

// Places waiting copies up to a batch's end, taking them off the list.
void PlaceBatch(FileSystem& file_system, std::deque<WaitingCopy>& waiting,
                const std::function<void(const PlannedCopy&)>& placed) {
  std::size_t end = std::min(waiting.size(), kCopiesPerBatch);
  if (!file_system.BatchesSpanFolders()) {
    const auto next_folder = std::find_if(
        waiting.begin() + 1, waiting.begin() + end,
        [](const WaitingCopy& copy) { return copy.begins_folder; });
    end = static_cast<std::size_t>(next_folder - waiting.begin());
  }
  std::vector<std::unique_ptr<PendingCopy>> pending;
  // Where a table could not be opened: it fails in its turn, as it would
  // one table after another.
  std::exception_ptr open_failure;
  bool all_prepared = true;
  std::uint64_t bytes = 0;
  for (std::size_t next = 0; next < end && all_prepared; ++next) {
    const PlannedCopy& copy = waiting[next].copy;
    try {
      pending.push_back(
          waiting[next].opened
              ? std::move(waiting[next].opened)
              : file_system.OpenTable(copy.source, copy.target_path));
    } catch (const FileSystemError&) {
      open_failure = std::current_exception();
      break;
    }
    if (bytes > 0 && bytes + pending.back()->Size() > kBytesPerBatch) {
      waiting[next].opened = std::move(pending.back());
      pending.pop_back();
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
    bytes += pending.back()->Size();
  }
  if (all_prepared ? !pending.empty() : pending.size() > 1) {
    file_system.FlushCopies();
  }
  for (std::unique_ptr<PendingCopy>& copy : pending) {
    const PlannedCopy& planned = waiting.front().copy;
    Replace(file_system, *copy, planned.target_path);
    copy.reset();
    if (placed) placed(planned);
    waiting.pop_front();
  }
  if (open_failure) std::rethrow_exception(open_failure);
}

}  // namespace

void ReplaceAndCopy(FileSystem& file_system, const std::string& source,
                    const std::string& target_path) {
  const std::unique_ptr<PendingCopy> copy =
      file_system.OpenTable(source, target_path);
  Replace(file_system, *copy, target_path);
}

void PlaceCopies(FileSystem& file_system, const NextFolderCopies& next_folder,
                 const std::function<void(const PlannedCopy&)>& placed) {
  WaitingCopies copies(next_folder);
  try {
    // Each batch's names are flushed before the next: a folder's names are
    // on disk early, and the folders a batch placed in are let go.
    for (std::deque<WaitingCopy>* waiting = &copies.Fill(); !waiting->empty();
         waiting = &copies.Fill()) {
      PlaceBatch(file_system, *waiting, placed);
      file_system.FlushNames();
    }
  } catch (const FileSystemError&) {
    // The copies made before the failure stay, and should last as well.
    try {
      file_system.FlushNames();
    } catch (const FileSystemError&) {
    }
    throw;
  }
}

void PlaceCopies(FileSystem& file_system,
                 const std::vector<PlannedCopy>& copies,
                 const std::function<void(const PlannedCopy&)>& placed) {
  bool given = false;
  PlaceCopies(
      file_system,
      [&](std::vector<PlannedCopy>& folder) {
        if (given) return false;
        folder = copies;
        given = true;
        return true;
      },
      placed);
}

}  // namespace dbfshort
