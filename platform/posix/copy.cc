#include "platform/posix/copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/file_system.h"
#include "platform/posix/copy_data.h"
#include "platform/posix/fd.h"
#include "platform/posix/open_folders.h"
#include "platform/posix/system_failure.h"

namespace dbfshort {
namespace {

// A copy under a temporary name starts private, since others could open it.
constexpr mode_t kNamedTemporaryMode = 0600;

// umask() can only be read by setting it; a run does so once, single-threaded.
mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// A name for a temporary entry that no other process picks: it ends in
// ".tmp", so no run ever takes it for a table.
std::string TemporaryName() {
  static std::atomic<unsigned> counter{0};
  char name[64];
  std::snprintf(name, sizeof name, ".dbfshort-%ld-%u.tmp",
                static_cast<long>(getpid()), counter++);
  return name;
}

// Calls `try_name` with fresh temporary names until one is free; returns it.
template <typename TryName>
std::string WithFreshName(TryName try_name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryName();
    if (try_name(name)) return name;
    if (errno != EEXIST) FailWith(errno);
  }
  FailWith(EEXIST);
}

// Linking an anonymous file into a folder goes through /proc; without it the
// copy is made under a temporary name instead.
bool CanLinkAnonymousFiles() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}

// The copy being made: an anonymous file where the file system offers one,
// so that an interrupted run leaves nothing behind, else a fresh named one.
class TemporaryFile {
 public:
  // Only an anonymous file, which nothing else can open, starts out with
  // `mode`; a named one starts private.
  TemporaryFile(std::shared_ptr<const OpenFolder> folder, mode_t mode)
      : folder_(std::move(folder)) {
    const int at = folder_->fd.get();
    if (CanLinkAnonymousFiles()) {
      fd_.Reset(openat(at, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
      if (fd_) return;
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        FailWith(errno);
      }
    }
    name_ = WithFreshName([&](const std::string& name) {
      fd_.Reset(openat(at, name.c_str(),
                       O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC,
                       kNamedTemporaryMode));
      return static_cast<bool>(fd_);
    });
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!name_.empty()) unlinkat(folder_->fd.get(), name_.c_str(), 0);
  }

  int fd() const { return fd_.get(); }
  const OpenFolder& folder() const { return *folder_; }
  bool anonymous() const { return name_.empty(); }

  // Learns what closing the copy reports (a network or FUSE file system may
  // report a failed write only then), before it has a name. A named file is
  // closed. An anonymous one can only be given a name while it is open: the
  // close of a second descriptor runs the same flush.
  void CloseBeforePlacing() {
    if (anonymous()) {
      const int second = dup(fd_.get());
      if (second < 0 || close(second) != 0) FailWith(errno);
      return;
    }
    if (close(fd_.Release()) != 0) FailWith(errno);
  }

  // Gives the complete copy the name `name` in `folder`, atomically. An
  // anonymous file is closed once it has its name; when that close fails,
  // the name is taken away again.
  void PlaceAs(const OpenFolder& folder, const std::string& name,
               bool overwrite) {
    const int to = folder.fd.get();
    if (anonymous()) {
      // An anonymous file can only be linked to a free name.
      if (Link(to, name)) return CloseAfterPlacing(to, name);
      if (errno != EEXIST || !overwrite) FailWith(errno);
      // Another run placed its copy meanwhile: this one replaces it, by
      // way of a name of its own.
      name_ = WithFreshName([&](const std::string& free) {
        return Link(folder_->fd.get(), free);
      });
    }
    const int from = folder_->fd.get();
    if (overwrite) {
      if (renameat(from, name_.c_str(), to, name.c_str()) != 0) {
        FailWith(errno);
      }
    } else {
      if (linkat(from, name_.c_str(), to, name.c_str(), 0) != 0) {
        FailWith(errno);
      }
      unlinkat(from, name_.c_str(), 0);
    }
    name_.clear();
    if (fd_) CloseAfterPlacing(to, name);
  }

 private:
  bool Link(int to, const std::string& name) {
    // Linking the open file itself saves the lookup through /proc, but the
    // kernel allows it only to some processes; the first refusal settles it.
    static bool can_link_by_descriptor = true;
    if (can_link_by_descriptor) {
      if (linkat(fd_.get(), "", to, name.c_str(), AT_EMPTY_PATH) == 0) {
        return true;
      }
      if (errno != ENOENT && errno != EPERM) return false;
      can_link_by_descriptor = false;
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_.get());
    return linkat(AT_FDCWD, self, to, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }

  void CloseAfterPlacing(int folder, const std::string& name) {
    struct stat copy;
    const bool known = fstat(fd_.get(), &copy) == 0;
    if (close(fd_.Release()) == 0) return;
    const int error = errno;
    // Too late for the copy to be trusted: its name goes, unless another
    // run's copy stands there by now.
    struct stat placed;
    if (known &&
        fstatat(folder, name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) == 0 &&
        placed.st_dev == copy.st_dev && placed.st_ino == copy.st_ino) {
      unlinkat(folder, name.c_str(), 0);
    }
    FailWith(error);
  }

  std::shared_ptr<const OpenFolder> folder_;
  UniqueFd fd_;
  std::string name_;  // empty while the file has no name
};

}  // namespace

// A table open for reading, and its copy once made.
class CopyInMaking final : public PendingCopy {
 public:
  CopyInMaking(Copier& copier, std::string source, std::string destination,
               UniqueFd table, const struct stat& status)
      : copier_(copier),
        source(std::move(source)),
        destination(std::move(destination)),
        table(std::move(table)),
        status(status) {}
  ~CopyInMaking() override { std::erase(copier_.unflushed_, this); }
  CopyInMaking(const CopyInMaking&) = delete;
  CopyInMaking& operator=(const CopyInMaking&) = delete;

  Copier& copier_;
  const std::string source;
  const std::string destination;  // where it was opened to go
  const UniqueFd table;
  const struct stat status;
  std::optional<TemporaryFile> copy;  // once made
  CopyMethod fastest = CopyMethod::kClone;
  CopyMethod method = CopyMethod::kReadWrite;
  bool flushed = false;
  bool flush_failed = false;
};

Copier::Copier()
    : own_folders_(std::make_unique<OpenFolders>()),
      folders_(*own_folders_),
      umask_(CurrentUmask()) {}
Copier::Copier(OpenFolders& folders)
    : folders_(folders), umask_(CurrentUmask()) {}
Copier::~Copier() = default;

mode_t Copier::MadeMode(const OpenFolder& folder, int fd, bool anonymous,
                        mode_t asked) const {
  // A folder's default ACL, where it has one, sets a new file's bits in the
  // umask's stead: only a look tells them then.
  if (folder.has_default_acl) {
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

std::unique_ptr<PendingCopy> Copier::Open(const std::string& source,
                                          const std::string& destination) {
  return AsCopyOf(source, destination, [&] {
    const FolderEntry entry = folders_.EntryAt(source);
    // Non-blocking, so that a FIFO put in a table's place cannot stall the
    // run.
    UniqueFd table(openat(entry.folder->fd.get(), entry.name.c_str(),
                          O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!table) FailWith(errno);
    struct stat status;
    if (fstat(table.get(), &status) != 0) FailWith(errno);
    if (!S_ISREG(status.st_mode)) FailWith(kNotRegularFile);
    return std::make_unique<CopyInMaking>(*this, source, destination,
                                          std::move(table), status);
  });
}

void Copier::Make(CopyInMaking& pending, CopyMethod fastest) {
  pending.copy.reset();
  pending.flushed = false;
  pending.flush_failed = false;
  const FolderEntry target = folders_.EntryAt(pending.destination);
  if (target.name.empty()) FailWith(EISDIR);
  // A copy made again after a failed attempt reads the table from its start.
  if (lseek(pending.table.get(), 0, SEEK_SET) != 0) FailWith(errno);
  const mode_t mode = pending.status.st_mode & 0777;
  try {
    TemporaryFile& copy = pending.copy.emplace(target.folder, mode);
    const DataCopyResult data = CopyFileData(pending.table.get(), copy.fd(),
                                             pending.status.st_size, fastest);
    if (data.error != 0) FailWith(data.error);
    pending.method = data.method;
    // A fresh file mostly has the table's bits already (an anonymous one is
    // made with them), and a change is logged, so it is made only when
    // needed.
    if (MadeMode(copy.folder(), copy.fd(), copy.anonymous(), mode) != mode &&
        fchmod(copy.fd(), mode) != 0) {
      FailWith(errno);
    }
    const timespec times[2] = {pending.status.st_atim, pending.status.st_mtim};
    if (futimens(copy.fd(), times) != 0) FailWith(errno);
  } catch (const SystemFailure&) {
    pending.copy.reset();
    throw;
  }
}

void Copier::Prepare(PendingCopy& copy, CopyMethod fastest) {
  auto& pending = static_cast<CopyInMaking&>(copy);
  AsCopyOf(pending.source, pending.destination, [&] {
    pending.fastest = fastest;
    Make(pending, fastest);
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
    if (folder.syncfs_flushes_files && synced.insert(folder.device).second &&
        syncfs(pending->copy->fd()) != 0) {
      syncfs_failed = true;
    }
  }
  for (CopyInMaking* pending : unflushed_) {
    const bool alone =
        syncfs_failed || !pending->copy->folder().syncfs_flushes_files;
    if (alone && fsync(pending->copy->fd()) != 0) pending->flush_failed = true;
    pending->flushed = true;
  }
  unflushed_.clear();
}

CopyMethod Copier::Place(PendingCopy& copy, const std::string& destination,
                         bool overwrite) {
  auto& pending = static_cast<CopyInMaking&>(copy);
  return AsCopyOf(pending.source, destination, [&] {
    std::erase(unflushed_, &pending);
    const FolderEntry target = folders_.EntryAt(destination);
    if (target.name.empty()) FailWith(EISDIR);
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
      Make(pending, pending.fastest);
      // The data is on stable storage before the name can show it.
      if (fsync(pending.copy->fd()) != 0) FailWith(errno);
      pending.copy->CloseBeforePlacing();
    }
    pending.copy->PlaceAs(*target.folder, target.name, overwrite);
    pending.copy.reset();
    placed_folders_.emplace(target.folder.get(), target.folder);
    return pending.method;
  });
}

void Copier::FlushPlaced() {
  // Flushing a folder puts its new names, and the deletes before them, on
  // stable storage; where a file system cannot flush a folder alone, all
  // of it is flushed.
  std::map<const OpenFolder*, std::shared_ptr<const OpenFolder>> folders;
  folders.swap(placed_folders_);
  for (const auto& [key, folder] : folders) {
    if (fsync(folder->fd.get()) == 0) continue;
    if ((errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) &&
        syncfs(folder->fd.get()) == 0) {
      continue;
    }
    throw FileSystemError("flush", folder->path, std::strerror(errno));
  }
}

CopyMethod Copier::Copy(const std::string& source,
                        const std::string& destination, bool overwrite,
                        CopyMethod fastest) {
  const std::unique_ptr<PendingCopy> copy = Open(source, destination);
  Prepare(*copy, fastest);
  FlushPrepared();
  const CopyMethod method = Place(*copy, destination, overwrite);
  FlushPlaced();
  return method;
}

}  // namespace dbfshort
