#include "platform/posix/copy.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/file_system.h"
#include "platform/posix/copy_data.h"
#include "platform/posix/fd.h"

namespace dbfshort {
namespace {

// The reasons a copy fails are errno values, plus this one of its own.
constexpr int kNotRegularFile = -1;

class CopyFailure {
 public:
  explicit CopyFailure(int error) : error_(error) {}
  std::string Reason() const {
    return error_ == kNotRegularFile ? "not a regular file"
                                     : std::strerror(error_);
  }

 private:
  int error_;
};

[[noreturn]] void FailWith(int error) { throw CopyFailure(error); }

// A copy under a temporary name starts private, since others could open it.
constexpr mode_t kNamedTemporaryMode = 0600;

// umask() can only be read by setting it; a run does so once, single-threaded.
mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Whether a new file in `folder` gets the bits it was created with, less the
// umask: so on the local file systems that say so, unless the folder has a
// default ACL, which replaces the umask. A FUSE or network file system may
// choose the bits itself, or inherit ACLs a look at the folder cannot see.
bool ModesFollowTheUmask(int folder) {
  struct statfs system;
  if (fstatfs(folder, &system) != 0) return false;
  switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      break;
    default:
      return false;
  }
  if (fgetxattr(folder, "system.posix_acl_default", nullptr, 0) >= 0) {
    return false;
  }
  // Anything but "none here" or "not supported" leaves it open.
  return errno == ENODATA || errno == ENOTSUP;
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

// Splits a destination path into its folder and its name in it.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

// The copy being made: an anonymous file where the file system offers one,
// so that an interrupted run leaves nothing behind, else a fresh named one.
class TemporaryFile {
 public:
  // Only an anonymous file, which nothing else can open, starts out with
  // `mode`; a named one starts private.
  TemporaryFile(std::shared_ptr<const UniqueFd> folder_fd, mode_t mode)
      : folder_fd_(std::move(folder_fd)), folder_(folder_fd_->get()) {
    const int folder = folder_;
    if (CanLinkAnonymousFiles()) {
      fd_.Reset(openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
      if (fd_) return;
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        FailWith(errno);
      }
    }
    name_ = WithFreshName([&](const std::string& name) {
      fd_.Reset(openat(folder, name.c_str(),
                       O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC,
                       kNamedTemporaryMode));
      return static_cast<bool>(fd_);
    });
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!name_.empty()) unlinkat(folder_, name_.c_str(), 0);
  }

  int fd() const { return fd_.get(); }
  int folder() const { return folder_; }
  bool anonymous() const { return name_.empty(); }

  // Gives the complete copy the name `name`, atomically.
  void PlaceAs(const std::string& name, bool overwrite) {
    if (name_.empty()) {
      // An anonymous file can only be linked to a free name.
      if (Link(name)) return;
      if (errno != EEXIST || !overwrite) FailWith(errno);
      name_ =
          WithFreshName([&](const std::string& free) { return Link(free); });
    }
    if (overwrite) {
      if (renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) {
        FailWith(errno);
      }
    } else {
      if (linkat(folder_, name_.c_str(), folder_, name.c_str(), 0) != 0) {
        FailWith(errno);
      }
      unlinkat(folder_, name_.c_str(), 0);
    }
    name_.clear();
  }

 private:
  bool Link(const std::string& name) {
    // Linking the open file itself saves the lookup through /proc, but the
    // kernel allows it only to some processes; the first refusal settles it.
    static bool can_link_by_descriptor = true;
    if (can_link_by_descriptor) {
      if (linkat(fd_.get(), "", folder_, name.c_str(), AT_EMPTY_PATH) == 0) {
        return true;
      }
      if (errno != ENOENT && errno != EPERM) return false;
      can_link_by_descriptor = false;
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_.get());
    return linkat(AT_FDCWD, self, folder_, name.c_str(), AT_SYMLINK_FOLLOW) ==
           0;
  }

  std::shared_ptr<const UniqueFd> folder_fd_;  // open while a copy needs it
  int folder_;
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
  ~CopyInMaking() override { copier_.unflushed_.erase(this); }
  CopyInMaking(const CopyInMaking&) = delete;
  CopyInMaking& operator=(const CopyInMaking&) = delete;

  Copier& copier_;
  const std::string source;
  const std::string destination;  // where it was opened to go
  const UniqueFd table;
  const struct stat status;
  std::optional<TemporaryFile> copy;  // once made
  CopyMethod method = CopyMethod::kReadWrite;
  bool flushed = false;
  int flush_error = 0;  // what flushing it reported
};

Copier::Copier() : umask_(CurrentUmask()) {}
Copier::~Copier() = default;

std::shared_ptr<const UniqueFd> Copier::DestinationFolder(
    const std::string& path) {
  if (!folder_ || path != folder_path_) {
    folder_path_.clear();
    auto folder = std::make_shared<UniqueFd>(
        open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!*folder) FailWith(errno);
    folder_ = std::move(folder);
    folder_path_ = path;
    folder_modes_follow_umask_ = ModesFollowTheUmask(folder_->get());
  }
  return folder_;
}

mode_t Copier::MadeMode(int fd, bool anonymous, mode_t asked) const {
  // Where the umask does not tell the bits, only a look does.
  if (!folder_modes_follow_umask_) {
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
  try {
    return step();
  } catch (const CopyFailure& failure) {
    throw FileSystemError(CopyOperation(source), destination, failure.Reason());
  }
}

}  // namespace

std::unique_ptr<PendingCopy> Copier::Open(const std::string& source,
                                          const std::string& destination) {
  return AsCopyOf(source, destination, [&] {
    // Non-blocking, so that a FIFO put in a table's place cannot stall the
    // run.
    UniqueFd table(
        open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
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
  pending.flush_error = 0;
  const auto [folder_path, name] = SplitPath(pending.destination);
  if (name.empty()) FailWith(EISDIR);
  // A copy made again after a failed attempt reads the table from its start.
  if (lseek(pending.table.get(), 0, SEEK_SET) != 0) FailWith(errno);
  const mode_t mode = pending.status.st_mode & 0777;
  TemporaryFile& copy =
      pending.copy.emplace(DestinationFolder(folder_path), mode);
  const DataCopyResult data = CopyFileData(pending.table.get(), copy.fd(),
                                           pending.status.st_size, fastest);
  if (data.error != 0) FailWith(data.error);
  pending.method = data.method;
  // A fresh file mostly has the table's bits already (an anonymous one is
  // made with them), and a change is logged, so it is made only when needed.
  if (MadeMode(copy.fd(), copy.anonymous(), mode) != mode &&
      fchmod(copy.fd(), mode) != 0) {
    FailWith(errno);
  }
  const timespec times[2] = {pending.status.st_atim, pending.status.st_mtim};
  if (futimens(copy.fd(), times) != 0) FailWith(errno);
}

void Copier::Prepare(PendingCopy& copy, CopyMethod fastest) {
  auto& pending = static_cast<CopyInMaking&>(copy);
  AsCopyOf(pending.source, pending.destination, [&] {
    try {
      Make(pending, fastest);
    } catch (const CopyFailure&) {
      pending.copy.reset();
      throw;
    }
    unflushed_.insert(&pending);
  });
}

void Copier::FlushPrepared() {
  if (unflushed_.empty()) return;
  // One flush of the file system holding the copies writes them all out;
  // only when it fails is each copy flushed alone, to learn which one did.
  bool failed = false;
  std::set<int> flushed_folders;
  for (const CopyInMaking* pending : unflushed_) {
    if (flushed_folders.insert(pending->copy->folder()).second &&
        syncfs(pending->copy->fd()) != 0) {
      failed = true;
    }
  }
  for (CopyInMaking* pending : unflushed_) {
    if (failed && fsync(pending->copy->fd()) != 0) {
      pending->flush_error = errno;
    }
    pending->flushed = true;
  }
  unflushed_.clear();
}

CopyMethod Copier::Place(PendingCopy& copy, const std::string& destination,
                         bool overwrite) {
  auto& pending = static_cast<CopyInMaking&>(copy);
  return AsCopyOf(pending.source, destination, [&] {
    if (!pending.copy) Make(pending, CopyMethod::kClone);
    unflushed_.erase(&pending);
    if (pending.flush_error != 0) FailWith(pending.flush_error);
    // The data is on stable storage before the name can show it.
    if (!pending.flushed && fsync(pending.copy->fd()) != 0) FailWith(errno);
    const auto [folder_path, name] = SplitPath(destination);
    pending.copy->PlaceAs(name, overwrite);
    placed_folders_.emplace(DestinationFolder(folder_path), folder_path);
    return pending.method;
  });
}

void Copier::FlushPlaced() {
  // Flushing a folder puts its new names, and the deletes before them, on
  // stable storage; where a file system cannot flush a folder alone, all
  // of it is flushed.
  std::map<std::shared_ptr<const UniqueFd>, std::string> folders;
  folders.swap(placed_folders_);
  for (const auto& [folder, path] : folders) {
    if (fsync(folder->get()) == 0) continue;
    if ((errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) &&
        syncfs(folder->get()) == 0) {
      continue;
    }
    throw FileSystemError("flush", path, std::strerror(errno));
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
