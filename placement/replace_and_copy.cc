#include "placement/replace_and_copy.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>

namespace dbfshort {
namespace {

// The steps of one placement after its table is open (and maybe copied).
void Replace(FileSystem& file_system, PlacementFolder& folder,
             PendingCopy& copy, const std::string& target_path) {
  // The delete comes first even though the copy may overwrite: a read-only
  // file or a link at the target must give way to a fresh regular file.
  if (file_system.fileexists(folder, target_path)) {
    file_system.deletefile(folder, target_path, /*force=*/true);
  }
  file_system.copyfile(folder, copy, target_path, /*overwrite=*/true);
}

// A folder of the run while its copies are placed: entered at its first
// copy, shared by its copies, let go once none of them waits and the names
// placed in it are flushed.
struct FolderInPlacement {
  explicit FolderInPlacement(std::string path) : path(std::move(path)) {}
  const std::string path;
  std::unique_ptr<PlacementFolder> entered;
};
using SharedFolder = std::shared_ptr<FolderInPlacement>;

// A copy waiting for its batch.
struct WaitingCopy {
  PlannedCopy copy;
  SharedFolder folder;
  // Its table, opened ahead or for a batch it did not fit in.
  std::unique_ptr<PendingCopy> opened;
  // How opening its table ahead failed, reported in its turn.
  std::exception_ptr open_failure;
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
    FolderCopies folder;
    while (more_ && waiting_.size() < kCopiesPerBatch &&
           path_bytes < kPathBytesWaiting) {
      folder.copies.clear();
      if (!next_(folder)) {
        more_ = false;
        break;
      }
      const SharedFolder shared =
          std::make_shared<FolderInPlacement>(std::move(folder.folder));
      for (PlannedCopy& copy : folder.copies) {
        waiting_.push_back({std::move(copy), shared, nullptr, nullptr});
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

// Opens the table of `waiting`, entering its folder at its first copy.
std::unique_ptr<PendingCopy> OpenTableOf(FileSystem& file_system,
                                         WaitingCopy& waiting) {
  if (waiting.open_failure) std::rethrow_exception(waiting.open_failure);
  if (waiting.opened) return std::move(waiting.opened);
  FolderInPlacement& folder = *waiting.folder;
  if (!folder.entered) folder.entered = file_system.EnterFolder(folder.path);
  return file_system.OpenTable(*folder.entered, waiting.copy.source,
                               waiting.copy.target_path);
}

// Opens the table of `waiting`, the copy after the one about to be made,
// where the platform reads it meanwhile; only in a folder entered already,
// so that no folder is entered before its turn.
void OpenAhead(FileSystem& file_system, WaitingCopy& waiting) {
  if (waiting.opened || waiting.open_failure || !waiting.folder->entered) {
    return;
  }
  try {
    waiting.opened = file_system.OpenTableAhead(*waiting.folder->entered,
                                                waiting.copy.source,
                                                waiting.copy.target_path);
  } catch (const FileSystemError&) {
    waiting.open_failure = std::current_exception();
  }
}

// Places waiting copies up to a batch's end, taking them off the list, and
// adds each folder it places in to `placed_in`.
void PlaceBatch(FileSystem& file_system, std::deque<WaitingCopy>& waiting,
                std::vector<SharedFolder>& placed_in,
                const std::function<void(const PlannedCopy&)>& placed) {
  const std::size_t most = file_system.MostCopiesPerBatch();
  std::size_t end =
      std::min(waiting.size(),
               most == 0 ? kCopiesPerBatch : std::min(most, kCopiesPerBatch));
  if (!file_system.BatchesSpanFolders()) {
    const auto next_folder =
        std::find_if(waiting.begin() + 1, waiting.begin() + end,
                     [&](const WaitingCopy& copy) {
                       return copy.folder != waiting.front().folder;
                     });
    end = static_cast<std::size_t>(next_folder - waiting.begin());
  }
  std::vector<std::unique_ptr<PendingCopy>> pending;
  // Where a table could not be opened: it fails in its turn, as it would
  // one table after another.
  std::exception_ptr open_failure;
  bool all_prepared = true;
  std::uint64_t bytes = 0;
  for (std::size_t next = 0; next < end && all_prepared; ++next) {
    try {
      pending.push_back(OpenTableOf(file_system, waiting[next]));
    } catch (const FileSystemError&) {
      open_failure = std::current_exception();
      break;
    }
    if (bytes > 0 && bytes + pending.back()->Size() > kBytesPerBatch) {
      waiting[next].opened = std::move(pending.back());
      pending.pop_back();
      break;
    }
    if (next + 1 < end) OpenAhead(file_system, waiting[next + 1]);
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
    const WaitingCopy& next = waiting.front();
    if (placed_in.empty() || placed_in.back() != next.folder) {
      placed_in.push_back(next.folder);
    }
    Replace(file_system, *next.folder->entered, *copy, next.copy.target_path);
    copy.reset();
    if (placed) placed(next.copy);
    waiting.pop_front();
  }
  if (open_failure) std::rethrow_exception(open_failure);
}

// Flushes the names placed in `placed_in` and lets go of those folders.
void FlushNamesIn(FileSystem& file_system,
                  std::vector<SharedFolder>& placed_in) {
  std::vector<PlacementFolder*> folders;
  folders.reserve(placed_in.size());
  for (const SharedFolder& folder : placed_in) {
    folders.push_back(folder->entered.get());
  }
  file_system.FlushNames(folders);
  placed_in.clear();
}

}  // namespace

void ReplaceAndCopy(FileSystem& file_system, PlacementFolder& folder,
                    const std::string& source, const std::string& target_path) {
  const std::unique_ptr<PendingCopy> copy =
      file_system.OpenTable(folder, source, target_path);
  Replace(file_system, folder, *copy, target_path);
}

void PlaceCopies(FileSystem& file_system, const NextFolderCopies& next_folder,
                 const std::function<void(const PlannedCopy&)>& placed) {
  WaitingCopies copies(next_folder);
  // The folders placed in since the last flush of names.
  std::vector<SharedFolder> placed_in;
  try {
    // Each batch's names are flushed before the next: a folder's names are
    // on disk early, and the folders a batch placed in are let go.
    for (std::deque<WaitingCopy>* waiting = &copies.Fill(); !waiting->empty();
         waiting = &copies.Fill()) {
      PlaceBatch(file_system, *waiting, placed_in, placed);
      FlushNamesIn(file_system, placed_in);
    }
  } catch (...) {
    // The copies made before the failure stay, and should last as well,
    // whatever ended the run.
    try {
      FlushNamesIn(file_system, placed_in);
    } catch (...) {
    }
    throw;
  }
}

void PlaceCopies(FileSystem& file_system, const FolderCopies& folder,
                 const std::function<void(const PlannedCopy&)>& placed) {
  bool given = false;
  PlaceCopies(
      file_system,
      [&](FolderCopies& next) {
        if (given) return false;
        next = folder;
        given = true;
        return true;
      },
      placed);
}

}  // namespace dbfshort
