#ifndef DBFSHORT_PLATFORM_LINUX_COPY_H_
#define DBFSHORT_PLATFORM_LINUX_COPY_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/linux/copy_data.h"
#include "platform/linux/link_guard.h"
#include "platform/linux/open_folders.h"
#include "platform/linux/read_ahead.h"
#include "platform/linux/temporary_names.h"

namespace dbfshort::linux_layer {

class CopyInMaking;

// A folder entered for placement: the folder, open, and what was placed in
// it since its names were last flushed.
class EnteredFolder final : public PlacementFolder {
 public:
  explicit EnteredFolder(std::shared_ptr<const OpenFolder> folder)
      : folder(std::move(folder)) {}

  const std::shared_ptr<const OpenFolder> folder;

 private:
  friend class Copier;
  bool named_ = false;  // a copy was given its name here
  // Where a folder's flush may not reach the disk (not a local file
  // system), each copy placed: its name here, and its path for reports.
  std::vector<std::pair<std::string, std::string>> placed_;
};

// Copies regular files so that a destination only ever shows its old state
// or the complete copy, which carries the source's permission bits and
// times, and which is placed only once every step that can report a
// failure has succeeded: its data is on stable storage, and what a close
// reports is known, before its name appears. Nothing is opened for writing
// through a path that already exists. Every path goes through the folders
// as first opened. Each step throws FileSystemError, reported as the copy
// of its source.
class Copier {
 public:
  // With the folders of the run it serves, and its link guard: no
  // leftover of an ended run that a table of the run reaches goes.
  Copier(OpenFolders& folders, LinkGuard& guard);
  ~Copier();
  Copier(const Copier&) = delete;
  Copier& operator=(const Copier&) = delete;

  // Opens the table `source` to be copied to `destination` in `folder`:
  // through that folder when the table is in it, as a run's tables are.
  std::unique_ptr<PendingCopy> Open(const EnteredFolder& folder,
                                    const std::string& source,
                                    const std::string& destination);
  // Whether a table may be opened ahead of its turn: one more copy in the
  // making leaves the one being made room for its own.
  bool MayOpenAhead() const {
    return copies_in_making_ + 1 < copies_in_making_allowed_;
  }
  // Makes the copy where no name shows it, in the folder it was opened to
  // go to. Fails when the open files or the room this would take are not to
  // be had, leaving the copy to Place.
  void Prepare(PendingCopy& copy);
  // Puts every prepared copy on stable storage: one syncfs per file system
  // where that covers every file, a flush of each copy elsewhere. A copy
  // that fails to go there is made afresh when it is placed.
  void FlushPrepared();
  // Gives the copy its name in `folder`, replacing what stands there,
  // making it (and flushing it) first if it was not prepared or a step
  // after its making failed.
  void Place(EnteredFolder& folder, PendingCopy& copy,
             const std::string& destination);
  // Puts the names placed in `folders` (each an EnteredFolder) on stable
  // storage.
  void FlushPlaced(const std::vector<PlacementFolder*>& folders);
  // The sizes of the tables whose copies Place has named, added up.
  std::uint64_t bytes_placed() const { return bytes_placed_; }

 private:
  friend class CopyInMaking;

  void Make(CopyInMaking& pending);
  // The permission bits a fresh copy was made with, for `asked` bits.
  mode_t MadeMode(const OpenFolder& folder, int fd, bool anonymous,
                  mode_t asked) const;

  OpenFolders& folders_;
  LinkGuard& guard_;
  mode_t umask_;  // read once: the run does not change it
  std::size_t copies_in_making_ = 0;
  std::uint64_t bytes_placed_ = 0;
  const std::size_t copies_in_making_allowed_;
  // Prepared and not yet flushed, in the order they were made.
  std::vector<CopyInMaking*> unflushed_;
  TemporaryNames temporary_names_;
  // The file system where the last copy made copied its bytes (no
  // reflink), if it did.
  std::optional<dev_t> bytes_copied_on_;
  // Tables opened ahead of their copies; every one a copy in making holds
  // is forgotten before it closes.
  ReadAhead read_ahead_;
};

}  // namespace dbfshort::linux_layer

#endif  // DBFSHORT_PLATFORM_LINUX_COPY_H_
