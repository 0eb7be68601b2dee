#ifndef DBFSHORT_PLACEMENT_REPLACE_AND_COPY_H_
#define DBFSHORT_PLACEMENT_REPLACE_AND_COPY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace dbfshort {

// One copy a run makes: the table's path as the copy opens it (a bare name
// in the current directory's own run), and the full target path.
struct PlannedCopy {
  std::string source;
  std::string target_path;

  bool operator==(const PlannedCopy&) const = default;
};

// The copies a run makes in one folder, in order, and that folder's path,
// as their targets name it.
struct FolderCopies {
  std::string folder;
  std::vector<PlannedCopy> copies;
};

// Puts a copy of the table `source` at `target_path` in the entered
// `folder`, first removing whatever file stands there. The table is opened
// before anything is removed, so a table that cannot be read leaves its
// short name as it was. Throws FileSystemError on the first failing
// operation.
void ReplaceAndCopy(FileSystem& file_system, PlacementFolder& folder,
                    const std::string& source, const std::string& target_path);

// How many copies are made ahead of their placement at a time: one flush
// puts them all on stable storage, where a flush per copy, or per small
// batch, costs a disk round trip each. A platform short of open files or
// room sooner refuses to make the next one ahead, which then goes the
// one-table way and ends the batch.
inline constexpr std::size_t kCopiesPerBatch = 4096;

// Copies made ahead hold room on the disk, and fresh page cache, until the
// old copies they replace are deleted: a batch holds no more than this many
// bytes of them (or one table). Measured on ext4 and XFS, warm and cold, a
// smaller bound costs a flush per few tables; this one costs nothing
// measurable against 1 GiB (see docs/benchmarks.md). A table that would go
// past it begins the next batch.
inline constexpr std::uint64_t kBytesPerBatch = std::uint64_t{256} << 20;

// The most path text, in bytes, of the copies taken from the plan ahead of
// their batch: a batch of deep folders' copies stops there, so that what a
// run holds grows with the tree and not with the square of its depth. A
// batch holds each path several times over (the plan's copy, the table's,
// the copy's, their folders'), about six in all: 16 MiB took a chain of
// long names to 100 MiB and more, 4 MiB takes it to 30 to 45 MiB, and no
// slower. Paths of common lengths fill a batch of 4,096 copies first.
inline constexpr std::size_t kPathBytesWaiting = 4 * 1024 * 1024;

// Gives the next folder's copies of a run, in order, into `folder`; false
// once there are no more folders.
using NextFolderCopies = std::function<bool(FolderCopies& folder)>;

// Makes every planned copy, folder after folder and in order, with the
// outcome of ReplaceAndCopy called for each in turn: the same copies, the
// same first failure. Copies are made and flushed a batch at a time before
// their names appear, a batch spanning folders where the file system lets
// it, and each batch's names are flushed once they are placed; a table whose
// copy cannot be made ahead (the disk is full, say) goes the one-table way in
// its turn, where the delete first makes room, unless the file system says a
// short name may not go before its copy exists: then that copy is made ahead
// as the first of a batch, and a failure there ends the run with the short
// name as it was. Each folder is entered once, at its first copy, and let go
// once its copies are placed and their names flushed. Calls `placed` after
// each copy is in place. Every name is on stable storage when it returns,
// or when it throws.
void PlaceCopies(FileSystem& file_system, const NextFolderCopies& next_folder,
                 const std::function<void(const PlannedCopy&)>& placed = {});

// The same for the copies of one folder.
void PlaceCopies(FileSystem& file_system, const FolderCopies& folder,
                 const std::function<void(const PlannedCopy&)>& placed = {});

}  // namespace dbfshort

#endif  // DBFSHORT_PLACEMENT_REPLACE_AND_COPY_H_
