#include "platform/linux/copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/file_system.h"
#include "platform/linux/copy_data.h"
#include "platform/linux/fd.h"
#include "platform/linux/link_guard.h"
#include "platform/linux/open_folders.h"
#include "platform/linux/system_failure.h"
#include "platform/linux/temporary_file.h"
#include "platform/path_text.h"

namespace dbfshort::linux_layer {
namespace {

// umask() can only be read by setting it; a run does so once, single-threaded.
mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Each copy made ahead holds three descriptors: its table's, its own and,
// as a batch may span folders, its folder's until the batch's names are
// flushed. The rest of the run holds, beside what it was started with, the
// folders kept open and a few more for a moment: a listing, a folder being
// reached, a copy's second descriptor, what the link guard holds while it
// follows a table's link, and the read-ahead's own.
constexpr rlim_t kDescriptorsForTheRest = 11 + LinkGuard::kMostDescriptorsHeld +
                                          OpenFolders::kMostKeptOpen +
                                          ReadAhead::kMostDescriptorsHeld;
constexpr rlim_t kMostDescriptorsAsked = 1 << 16;

// A copy this large has its data sent to the disk as soon as it is made,
// while the next copies are made, so that the flush of its batch waits for
// less; smaller ones are better written out together.
constexpr off_t kStartWritingFrom = 1 << 20;

// How much of a large table the kernel is asked to read ahead of its copy.
constexpr off_t kReadAhead = 32 << 20;

// The descriptors the process holds (those it was started with, when a run
// begins); all are counted where /proc cannot tell.
rlim_t DescriptorsHeld(rlim_t limit) {
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return limit;
  rlim_t held = 0;
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] != '.') ++held;
  }
  closedir(listing);
  return held - 1;  // the listing's own
}

// How many copies may be in the making at once: as many as the soft limit
// on open files leaves, once raised as far as the hard limit lets it, beside
// every other descriptor the run holds.
std::size_t CopiesInMakingAllowed() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  const rlim_t wanted = std::min(limit.rlim_max, kMostDescriptorsAsked);
  if (limit.rlim_cur < wanted) {
    const rlim_t old = limit.rlim_cur;
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = old;
  }
  const rlim_t taken = DescriptorsHeld(limit.rlim_cur) + kDescriptorsForTheRest;
  if (limit.rlim_cur <= taken) return 0;
  return static_cast<std::size_t>(limit.rlim_cur - taken) / 3;
}

}  // namespace

// A table open for reading, and its copy once made.
class CopyInMaking final : public PendingCopy {
 public:
  CopyInMaking(Copier& copier, std::shared_ptr<const OpenFolder> folder,
               std::string source, std::string destination, UniqueFd table,
               const struct stat& status)
      : copier_(copier),
        folder(std::move(folder)),
        source(std::move(source)),
        destination(std::move(destination)),
        table(std::move(table)),
        status(status) {
    ++copier_.copies_in_making_;
  }
  ~CopyInMaking() override {
    copier_.read_ahead_.Forget(table.get());
    --copier_.copies_in_making_;
    std::erase(copier_.unflushed_, this);
  }
  CopyInMaking(const CopyInMaking&) = delete;
  CopyInMaking& operator=(const CopyInMaking&) = delete;

  std::uint64_t Size() const override {
    // A reflink takes neither room nor page cache of its own; a sparse
    // table's copy only the room of its data.
    if (copy && method == CopyMethod::kClone) return 0;
    return static_cast<std::uint64_t>(
        std::min<off_t>(status.st_size, status.st_blocks * 512));
  }

  Copier& copier_;
  // The folder of the table and of its copy.
  const std::shared_ptr<const OpenFolder> folder;
  const std::string source;
  const std::string destination;  // where it was opened to go
  UniqueFd table;                 // reopened for a copy made again
  const struct stat status;
  std::optional<TemporaryFile> copy;  // once made
  CopyMethod method = CopyMethod::kReadWrite;
  bool made_before = false;
  bool flushed = false;
  bool flush_failed = false;
};

Copier::Copier(OpenFolders& folders, LinkGuard& guard)
    : folders_(folders),
      guard_(guard),
      umask_(CurrentUmask()),
      copies_in_making_allowed_(CopiesInMakingAllowed()) {}
Copier::~Copier() = default;

mode_t Copier::MadeMode(const OpenFolder& folder, int fd, bool anonymous,
                        mode_t asked) const {
  // A folder's default ACL, where it has one, sets a new file's bits in the
  // umask's stead: only a look tells them then.
  if (folder.has_default_acl || !folder.local) {
    struct stat made;
    if (fstat(fd, &made) != 0) FailWith(errno);
    return made.st_mode & 0777;
  }
  return (anonymous ? asked : kNamedTemporaryMode) & ~umask_ & 0777;
}

namespace {

// Runs `step`, reporting a failure as the copy of `source` to `destination`.
template <typename Step>
auto AsCopyOf(const std::string& source, const std::string& destination,
              Step step) {
  return ReportingAs(CopyOperation(source), destination, step);
}

}  // namespace

namespace {

// The last piece of `path`: an entry's name in its folder.
std::string NameIn(const std::string& path) {
  return std::string(SplitFolderAndName(path, PathStyle::kPosix).name);
}

// The table at `source` in `folder`, opened for reading, and what fstat
// gives for it.
std::pair<UniqueFd, struct stat> OpenTableAt(const OpenFolder& folder,
                                             const std::string& source) {
  // Non-blocking, so that a FIFO put in a table's place cannot stall the
  // run.
  UniqueFd table(openat(folder.fd.get(), NameIn(source).c_str(),
                        O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!table) FailWith(errno);
  struct stat status;
  if (fstat(table.get(), &status) != 0) FailWith(errno);
  if (!S_ISREG(status.st_mode)) FailWith(kNotRegularFile);
  return {std::move(table), status};
}

}  // namespace

std::unique_ptr<PendingCopy> Copier::Open(const EnteredFolder& folder,
                                          const std::string& source,
                                          const std::string& destination) {
  return AsCopyOf(source, destination, [&] {
    // The table is an entry of the folder its copy goes to.
    auto [table, status] = OpenTableAt(*folder.folder, source);
    // Opened while the copy before it is made: read meanwhile, the disk
    // reads it as it writes that copy. Only where the last copy made there
    // copied its bytes: a reflink reads nothing.
    if (status.st_size >= kStartWritingFrom &&
        bytes_copied_on_ == folder.folder->device) {
      read_ahead_.Ask(table.get(), std::min<off_t>(status.st_size, kReadAhead));
    }
    return std::make_unique<CopyInMaking>(
        *this, folder.folder, source, destination, std::move(table), status);
  });
}

void Copier::Make(CopyInMaking& pending) {
  pending.copy.reset();
  pending.flushed = false;
  pending.flush_failed = false;
  if (NameIn(pending.destination).empty()) FailWith(EISDIR);
  // A copy made again after a failed attempt reads the table afresh, from a
  // descriptor of its own: the one first opened may stand on a connection
  // that is gone (sshfs -o reconnect leaves it there). It is the table as
  // first opened, or no copy is made.
  if (pending.made_before) {
    read_ahead_.Forget(pending.table.get());
    pending.table.Reset();
    auto [table, status] = OpenTableAt(*pending.folder, pending.source);
    if (status.st_size != pending.status.st_size) FailWith(kTableSizeChanged);
    pending.table = std::move(table);
  }
  pending.made_before = true;
  const mode_t mode = pending.status.st_mode & 0777;
  try {
    TemporaryFile& copy =
        pending.copy.emplace(pending.folder, mode, temporary_names_, guard_);
    const DataCopyResult data = CopyFileData(
        pending.table.get(), copy.fd(), pending.status, CopyMethod::kClone);
    if (data.error != 0) FailWith(data.error);
    pending.method = data.method;
    if (data.method != CopyMethod::kClone) {
      bytes_copied_on_ = copy.folder().device;
    } else if (bytes_copied_on_ == copy.folder().device) {
      bytes_copied_on_.reset();
    }
    if (copy.folder().local && data.method != CopyMethod::kClone &&
        pending.status.st_size >= kStartWritingFrom) {
      // Only a start: what fails shows at the flush.
      sync_file_range(copy.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    // A fresh file mostly has the table's bits already (an anonymous one is
    // made with them), and a change is logged, so it is made only when
    // needed.
    if (MadeMode(copy.folder(), copy.fd(), copy.anonymous(), mode) != mode &&
        fchmod(copy.fd(), mode) != 0) {
      FailWith(errno);
    }
    const timespec times[2] = {pending.status.st_atim, pending.status.st_mtim};
    copy.SetTimes(times);
  } catch (const SystemFailure&) {
    pending.copy.reset();
    throw;
  }
}

void Copier::Prepare(PendingCopy& copy) {
  auto& pending = static_cast<CopyInMaking&>(copy);
  AsCopyOf(pending.source, pending.destination, [&] {
    // Out of descriptors for one more made ahead: this one is made in its
    // turn, once those before it are placed and closed. The first of a
    // batch holds no more than the one-table way would.
    if (copies_in_making_ > 1 &&
        copies_in_making_ > copies_in_making_allowed_) {
      FailWith(EMFILE);
    }
    Make(pending);
    unflushed_.push_back(&pending);
  });
}

void Copier::FlushPrepared() {
  // Where syncfs covers every file, one call per file system writes the
  // copies out; its descriptor is the earliest copy's, so that it reports a
  // failure of any of them. Only when it fails is each copy flushed alone,
  // to learn which one did.
  std::set<dev_t> synced;
  bool syncfs_failed = false;
  for (const CopyInMaking* pending : unflushed_) {
    const OpenFolder& folder = pending->copy->folder();
    if (folder.local && synced.insert(folder.device).second &&
        syncfs(pending->copy->fd()) != 0) {
      syncfs_failed = true;
    }
  }
  for (CopyInMaking* pending : unflushed_) {
    const bool alone = syncfs_failed || !pending->copy->folder().local;
    if (alone && fsync(pending->copy->fd()) != 0) pending->flush_failed = true;
    pending->flushed = true;
  }
  unflushed_.clear();
}

void Copier::Place(EnteredFolder& folder, PendingCopy& copy,
                   const std::string& destination) {
  auto& pending = static_cast<CopyInMaking&>(copy);
  AsCopyOf(pending.source, destination, [&] {
    std::erase(unflushed_, &pending);
    const std::string name = NameIn(destination);
    if (name.empty()) FailWith(EISDIR);
    // A copy made ahead that then failed a step is made afresh here, after
    // the delete, as one table after another would have made it.
    if (pending.copy && !pending.flush_failed) {
      try {
        if (!pending.flushed && fsync(pending.copy->fd()) != 0) {
          FailWith(errno);
        }
        pending.copy->CloseBeforePlacing();
      } catch (const SystemFailure&) {
        pending.copy.reset();
      }
    } else {
      pending.copy.reset();
    }
    if (!pending.copy) {
      Make(pending);
      // The data is on stable storage before the name can show it.
      if (fsync(pending.copy->fd()) != 0) FailWith(errno);
      pending.copy->CloseBeforePlacing();
    }
    pending.copy->PlaceAs(*folder.folder, name);
    pending.copy.reset();
    bytes_placed_ += static_cast<std::uint64_t>(pending.status.st_size);
    folder.named_ = true;
    if (!folder.folder->local) folder.placed_.emplace_back(name, destination);
  });
}

namespace {

// Flushes the copy placed at `name` in `folder` once more, through a
// descriptor of its own. A view may answer a folder's flush without
// passing it on (bindfs does) yet pass a file's on, and beneath it ext4's
// journal commit, XFS's log force and Btrfs's log tree put the file's
// rename on disk with it. An entry gone from there, or no longer a regular
// file, is another run's: nothing of this one's is left to flush.
void FlushPlacedCopy(const OpenFolder& folder, const std::string& name,
                     const std::string& path) {
  const UniqueFd placed(
      openat(folder.fd.get(), name.c_str(),
             O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!placed) {
    if (errno == ENOENT || errno == ELOOP) return;
    throw FileSystemError("flush", path, std::strerror(errno));
  }
  struct stat status;
  if (fstat(placed.get(), &status) == 0 && !S_ISREG(status.st_mode)) return;
  if (fsync(placed.get()) != 0) {
    throw FileSystemError("flush", path, std::strerror(errno));
  }
}

}  // namespace

void Copier::FlushPlaced(const std::vector<PlacementFolder*>& folders) {
  // Flushing a folder puts its new names, and the deletes before them, on
  // stable storage. On a local file system one syncfs does so for all its
  // folders, where a flush of each would cost a disk round trip per folder
  // (on ext4 without a journal, each writes its folder and its inode alone);
  // where a file system cannot flush a folder alone, all of it is flushed.
  // Elsewhere each placed copy is flushed too, as a folder's flush may not
  // reach the disk.
  std::vector<dev_t> synced;  // the local file systems flushed
  for (PlacementFolder* placement : folders) {
    auto& entered = static_cast<EnteredFolder&>(*placement);
    if (!entered.named_) continue;
    entered.named_ = false;
    std::vector<std::pair<std::string, std::string>> placed;
    placed.swap(entered.placed_);
    const OpenFolder& folder = *entered.folder;
    if (folder.local) {
      if (std::find(synced.begin(), synced.end(), folder.device) !=
          synced.end()) {
        continue;
      }
      synced.push_back(folder.device);
    }
    for (const auto& [name, path] : placed) {
      FlushPlacedCopy(folder, name, path);
    }
    if (folder.local ? syncfs(folder.fd.get()) == 0
                     : fsync(folder.fd.get()) == 0) {
      continue;
    }
    if (!folder.local &&
        (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) &&
        syncfs(folder.fd.get()) == 0) {
      continue;
    }
    throw FileSystemError("flush", folder.path, std::strerror(errno));
  }
}

}  // namespace dbfshort::linux_layer
