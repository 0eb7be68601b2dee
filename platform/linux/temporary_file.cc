#include "platform/linux/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "platform/linux/system_failure.h"

namespace dbfshort::linux_layer {
namespace {

// Calls `try_name` with fresh temporary names until one is free; returns it.
template <typename TryName>
std::string WithFreshName(TemporaryNames& names, TryName try_name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = names.Next();
    if (try_name(name)) return name;
    if (errno != EEXIST) FailWith(errno);
  }
  FailWith(EEXIST);
}

// Runs `step`, a call on a file just closed, again while it fails as busy,
// for a moment at most: an SMB share refuses to rename or delete a file
// that is still open, and a FUSE client such as smbnetfs learns of a close
// only after close() has returned. True when the step succeeded.
constexpr std::chrono::milliseconds kMostWaitForAClose{2000};
template <typename Step>
bool OnceClosed(Step step) {
  auto wait = std::chrono::milliseconds(5);
  for (auto waited = wait * 0;; waited += wait) {
    if (step()) return true;
    if (errno != EBUSY || waited >= kMostWaitForAClose) return false;
    std::this_thread::sleep_for(wait);
    wait = std::min(wait * 2, std::chrono::milliseconds(200));
  }
}

void RemoveClosed(int folder, const std::string& name) {
  OnceClosed([&] { return unlinkat(folder, name.c_str(), 0) == 0; });
}

// Renames `name` in `folder` to a fresh temporary name at which nothing
// stands, and gives that name. A fresh name is one this run has not made,
// but a killed run whose process id this one has again may have left a file
// there, which must not go. Where a file system cannot rename without
// replacing, a look first must find the name free: only a process of this
// id makes names of this run's form, and an ended one makes no more, so a
// name free then is still free at the rename.
std::string RenameToFreshName(int folder, const std::string& name,
                              TemporaryNames& names) {
  return WithFreshName(names, [&](const std::string& fresh) {
    if (OnceClosed([&] {
          return renameat2(folder, name.c_str(), folder, fresh.c_str(),
                           RENAME_NOREPLACE) == 0;
        })) {
      return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return false;
    }
    struct stat standing;
    if (fstatat(folder, fresh.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0) {
      errno = EEXIST;
      return false;
    }
    if (errno != ENOENT) return false;
    return OnceClosed([&] {
      return renameat(folder, name.c_str(), folder, fresh.c_str()) == 0;
    });
  });
}

// Linking an anonymous file into a folder goes through /proc; without it the
// copy is made under a temporary name instead.
bool CanLinkAnonymousFiles() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}

}  // namespace

TemporaryFile::TemporaryFile(std::shared_ptr<const OpenFolder> folder,
                             mode_t mode, TemporaryNames& names,
                             LinkGuard& guard)
    : folder_(std::move(folder)), names_(names) {
  const int at = folder_->fd.get();
  if (CanLinkAnonymousFiles()) {
    fd_.Reset(openat(at, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (fd_) return;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      FailWith(errno);
    }
  }
  // Where this run leaves names behind, so may a killed one have.
  names_.RemoveEndedRunsIn(*folder_, guard);
  name_ = WithFreshName(names_, [&](const std::string& name) {
    fd_.Reset(openat(at, name.c_str(),
                     O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC,
                     kNamedTemporaryMode));
    return static_cast<bool>(fd_);
  });
}

TemporaryFile::~TemporaryFile() {
  fd_.Reset();
  if (!name_.empty()) RemoveClosed(folder_->fd.get(), name_);
}

void TemporaryFile::SetTimes(const struct timespec (&times)[2]) {
  if (!anonymous()) {
    times_.emplace(std::to_array(times));
  } else if (futimens(fd_.get(), times) != 0) {
    FailWith(errno);
  }
}

void TemporaryFile::CloseBeforePlacing() {
  if (!anonymous()) {
    if (close(fd_.Release()) != 0) FailWith(errno);
    if (times_) {
      // Its times are set only once the server has closed it (and set its
      // write time), which a rename that the share no longer refuses shows.
      const int at = folder_->fd.get();
      name_ = RenameToFreshName(at, name_, names_);
      if (utimensat(at, name_.c_str(), times_->data(), AT_SYMLINK_NOFOLLOW) !=
          0) {
        FailWith(errno);
      }
    }
  } else if (!folder_->local) {
    const int second = dup(fd_.get());
    if (second < 0 || close(second) != 0) FailWith(errno);
  }
}

void TemporaryFile::PlaceAs(const OpenFolder& folder, const std::string& name) {
  const int to = folder.fd.get();
  if (anonymous()) {
    // An anonymous file can only be linked to a free name.
    if (Link(to, name)) return CloseAfterPlacing(to, name);
    if (errno != EEXIST) FailWith(errno);
    // Another run placed its copy meanwhile: this one replaces it, by way
    // of a name of its own.
    name_ = WithFreshName(names_, [&](const std::string& free) {
      return Link(folder_->fd.get(), free);
    });
  }
  const int from = folder_->fd.get();
  if (!OnceClosed([&] {
        return renameat(from, name_.c_str(), to, name.c_str()) == 0;
      })) {
    FailWith(errno);
  }
  name_.clear();
  if (fd_) CloseAfterPlacing(to, name);
}

bool TemporaryFile::Link(int to, const std::string& name) {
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

void TemporaryFile::CloseAfterPlacing(int folder, const std::string& name) {
  // Only where a close can report a failure is the copy known first, so
  // that its name can be told from another run's.
  struct stat copy;
  const bool known = !folder_->local && fstat(fd_.get(), &copy) == 0;
  if (close(fd_.Release()) == 0) return;
  const int error = errno;
  // Too late for the copy to be trusted: its name goes, unless another
  // run's copy stands there by now.
  struct stat placed;
  if (!known ||
      (fstatat(folder, name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) == 0 &&
       placed.st_dev == copy.st_dev && placed.st_ino == copy.st_ino)) {
    RemoveClosed(folder, name);
  }
  FailWith(error);
}

}  // namespace dbfshort::linux_layer
