#include "platform/posix/copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

bool HasDefaultAcl(int folder) {
  if (fgetxattr(folder, "system.posix_acl_default", nullptr, 0) >= 0) {
    return true;
  }
  // Anything but "none here" or "not supported" leaves it open: look then.
  return errno != ENODATA && errno != ENOTSUP;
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
  TemporaryFile(int folder, mode_t mode) : folder_(folder) {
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

  int folder_;
  UniqueFd fd_;
  std::string name_;  // empty while the file has no name
};

}  // namespace

Copier::Copier() : umask_(CurrentUmask()) {}

int Copier::DestinationFolder(const std::string& path) {
  if (!folder_ || path != folder_path_) {
    folder_path_.clear();
    folder_.Reset(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_) FailWith(errno);
    folder_path_ = path;
    folder_has_default_acl_ = HasDefaultAcl(folder_.get());
  }
  return folder_.get();
}

mode_t Copier::MadeMode(int fd, bool anonymous, mode_t asked) const {
  // A folder's default ACL, where it has one, sets a new file's bits in the
  // umask's stead: only a look tells them then.
  if (folder_has_default_acl_) {
    struct stat made;
    if (fstat(fd, &made) != 0) FailWith(errno);
    return made.st_mode & 0777;
  }
  return (anonymous ? asked : kNamedTemporaryMode) & ~umask_ & 0777;
}

CopyMethod Copier::CopyOrThrow(const std::string& source,
                               const std::string& destination, bool overwrite,
                               CopyMethod fastest) {
  // Non-blocking, so that a FIFO put in a table's place cannot stall the run.
  const UniqueFd table(
      open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!table) FailWith(errno);
  struct stat status;
  if (fstat(table.get(), &status) != 0) FailWith(errno);
  if (!S_ISREG(status.st_mode)) FailWith(kNotRegularFile);

  const auto [folder_path, name] = SplitPath(destination);
  if (name.empty()) FailWith(EISDIR);
  const mode_t mode = status.st_mode & 0777;
  const int folder = DestinationFolder(folder_path);
  TemporaryFile copy(folder, mode);
  const DataCopyResult data =
      CopyFileData(table.get(), copy.fd(), status.st_size, fastest);
  if (data.error != 0) FailWith(data.error);
  // A fresh file mostly has the table's bits already (an anonymous one is
  // made with them), and a change is logged, so it is made only when needed.
  if (MadeMode(copy.fd(), copy.anonymous(), mode) != mode &&
      fchmod(copy.fd(), mode) != 0) {
    FailWith(errno);
  }
  const timespec times[2] = {status.st_atim, status.st_mtim};
  if (futimens(copy.fd(), times) != 0) FailWith(errno);
  copy.PlaceAs(name, overwrite);
  return data.method;
}

CopyMethod Copier::Copy(const std::string& source,
                        const std::string& destination, bool overwrite,
                        CopyMethod fastest) {
  try {
    return CopyOrThrow(source, destination, overwrite, fastest);
  } catch (const CopyFailure& failure) {
    throw FileSystemError(CopyOperation(source), destination, failure.Reason());
  }
}

}  // namespace dbfshort
