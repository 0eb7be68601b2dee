#include "platform/linux/open_folders.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/linux/long_path.h"
#include "platform/path_text.h"

namespace dbfshort::linux_layer {
namespace {

// What a folder open reports when the folder at the name is not the one the
// run knew there.
constexpr const char* kReplaced = "it was replaced during the run";

bool HasDefaultAcl(int folder) {
  if (fgetxattr(folder, "system.posix_acl_default", nullptr, 0) >= 0) {
    return true;
  }
  // Anything but "none here" or "not supported" leaves it open: look then.
  return errno != ENODATA && errno != ENOTSUP;
}

// The local file systems whose syncfs writes back and waits for every file,
// and reports a failure of any since its descriptor was opened, and whose
// files have no flush at close.
bool IsLocal(int folder) {
  struct statfs status;
  if (fstatfs(folder, &status) != 0) return false;
  switch (status.f_type) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

// Whether a folder's birth time and generation stay its own on the file
// system of `folder`. An overlay, the kernel's or a FUSE one such as
// fuse-overlayfs, copies a folder up to its upper layer at the first change
// in it: the folder keeps its inode number and shows the birth and
// generation of its copy. A FUSE file system answers with whatever its
// server says. Where it cannot be asked, they count.
bool BirthStaysItsOwn(int folder) {
  struct statfs status;
  if (fstatfs(folder, &status) != 0) return true;
  return status.f_type != OVERLAYFS_SUPER_MAGIC &&
         status.f_type != FUSE_SUPER_MAGIC;
}

// The birth time in `status`, where its file system gave one.
FolderBirth BirthTimeIn(const struct statx& status) {
  if ((status.stx_mask & STATX_BTIME) == 0) return {};
  return {FolderBirth::Kind::kTime, status.stx_btime.tv_sec,
          status.stx_btime.tv_nsec};
}

// Whether an ioctl's `error` says its file system has no such request.
bool IsNotSupported(int error) {
  return error == ENOTTY || error == ENOTSUP || error == EOPNOTSUPP ||
         error == ENOSYS || error == EINVAL;
}

[[noreturn]] void FailToOpen(const std::string& path, const char* reason) {
  throw FileSystemError("open folder", path, reason);
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

// The path text of `folder`: the names on its way from its root, joined.
std::string PathOf(const KnownFolder& folder) {
  std::vector<const KnownFolder*> way;  // from the folder up
  for (const KnownFolder* at = &folder; at != nullptr; at = at->up) {
    way.push_back(at);
  }
  std::string path = way.back()->name;
  for (auto below = way.rbegin() + 1; below != way.rend(); ++below) {
    if (!path.empty() && path != "/") path += '/';
    path += (*below)->name;
  }
  return path;
}

}  // namespace

KnownFolder& OpenFolders::Piece(KnownFolder* up, std::string_view name) {
  const auto found = pieces_.find(PieceKey{up, name});
  if (found != pieces_.end()) return **found;
  KnownFolder& added = known_.emplace_back();
  added.up = up;
  added.name = name;
  pieces_.insert(&added);
  return added;
}

KnownFolder& OpenFolders::Known(const std::string& path) {
  // A bare name is in the current directory: the same folder.
  std::string_view rest = path;
  if ((path.empty() || path == ".") && !current_directory_.empty()) {
    rest = current_directory_;
  }
  // "/data/", "/data//" and "/data" are one folder.
  KnownFolder* at = &Piece(nullptr, rest.starts_with('/') ? "/" : "");
  while (!rest.empty()) {
    const std::size_t end = rest.find('/');
    const std::string_view piece = rest.substr(0, end);
    if (!piece.empty()) at = &Piece(at, piece);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return *at;
}

bool OpenFolders::BirthCounts(int folder, dev_t device) {
  const auto known = birth_counts_.find(device);
  if (known != birth_counts_.end()) return known->second;
  const bool counts = BirthStaysItsOwn(folder);
  birth_counts_.emplace(device, counts);
  return counts;
}

FolderBirth OpenFolders::BirthOf(int folder, dev_t device) {
  if (!BirthCounts(folder, device)) return {};
  struct statx status;
  if (statx(folder, "", AT_EMPTY_PATH, STATX_BTIME, &status) == 0) {
    if (const FolderBirth birth = BirthTimeIn(status);
        birth.kind != FolderBirth::Kind::kUnknown) {
      return birth;
    }
  }
  // Without a birth time the generation tells a reused inode, where the
  // file system keeps one; asked once per file system that has none.
  if (std::find(without_generation_.begin(), without_generation_.end(),
                device) != without_generation_.end()) {
    return {};
  }
  int generation = 0;
  if (ioctl(folder, FS_IOC_GETVERSION, &generation) == 0) {
    return {FolderBirth::Kind::kGeneration, generation, 0};
  }
  if (IsNotSupported(errno)) without_generation_.push_back(device);
  return {};
}

FolderBirth OpenFolders::BirthOf(int parent, const std::string& name,
                                 const struct stat& status) {
  // Where the file system of `status` is not yet known, it is asked of the
  // folder opened below.
  const auto counts = birth_counts_.find(status.st_dev);
  if (counts != birth_counts_.end() && !counts->second) return {};
  struct statx look;
  if (counts != birth_counts_.end() &&
      statx(parent, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_INO,
            &look) == 0 &&
      (look.stx_mask & STATX_BTIME) != 0) {
    // Unknown where it is no longer the folder the listing's look found.
    if (look.stx_ino != status.st_ino ||
        makedev(look.stx_dev_major, look.stx_dev_minor) != status.st_dev) {
      return {};
    }
    return BirthTimeIn(look);
  }
  if (std::find(without_generation_.begin(), without_generation_.end(),
                status.st_dev) != without_generation_.end()) {
    return {};
  }
  // The generation, and a file system not met yet, are asked of the open
  // folder.
  const UniqueFd folder(openat(
      parent, name.c_str(),
      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat opened;
  if (!folder || fstat(folder.get(), &opened) != 0 ||
      opened.st_ino != status.st_ino || opened.st_dev != status.st_dev) {
    return {};
  }
  return BirthOf(folder.get(), status.st_dev);
}

std::string OpenFolders::FromCurrentDirectory(const std::string& path) const {
  if (path == current_directory_) return ".";
  if (!current_directory_.empty() && current_directory_ != "/" &&
      path.starts_with(current_directory_) &&
      path[current_directory_.size()] == '/') {
    return path.substr(current_directory_.size() + 1);
  }
  return path;
}

// Whether the last piece of `path` is a link, not followed; nothing where
// the look fails (the open then reports why).
std::optional<bool> LastPieceIsLink(const std::string& path) {
  const auto [folder, name] = SplitFolderAndName(path, PathStyle::kPosix);
  if (name.empty() || name == "." || name == "..") return false;
  UniqueFd parent;
  if (!folder.empty()) {
    // O_PATH: a folder one may only pass through still gives its entries.
    parent.Reset(
        OpenLongPath(AT_FDCWD, folder, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return std::nullopt;
  }
  struct stat status;
  if (fstatat(folder.empty() ? AT_FDCWD : parent.get(),
              std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return S_ISLNK(status.st_mode);
}

int OpenFolders::OpenByText(const std::string& path) const {
  return OpenLongPath(AT_FDCWD, FromCurrentDirectory(path), kFolderFlags);
}

std::shared_ptr<const OpenFolder> OpenFolders::OpenKnown(
    KnownFolder& known, const OpenFolder* parent) {
  const std::string path = PathOf(known);
  auto folder = std::make_shared<OpenFolder>();
  if (parent != nullptr) {
    // Its name in the parent, never followed if it is now a link.
    folder->fd.Reset(openat(parent->fd.get(), known.name.c_str(),
                            kFolderFlags | O_NOFOLLOW));
    if (!folder->fd && (errno == ELOOP || errno == ENOTDIR)) {
      FailToOpen(path, kReplaced);
    }
  } else {
    const std::optional<bool> through_link =
        LastPieceIsLink(FromCurrentDirectory(path));
    const int look_error = errno;
    if (known.identity_known && !known.reached_through_link &&
        through_link.value_or(false)) {
      FailToOpen(path, kReplaced);
    }
    folder->fd.Reset(OpenByText(path));
    // A look that failed where the open did not proves nothing.
    if (folder->fd && !through_link) {
      FailToOpen(path, std::strerror(look_error));
    }
    if (!known.identity_known) {
      known.reached_through_link = through_link.value_or(false);
    }
  }
  if (!folder->fd) FailToOpen(path, std::strerror(errno));
  struct stat status;
  if (fstat(folder->fd.get(), &status) != 0) {
    FailToOpen(path, std::strerror(errno));
  }
  const FolderBirth birth = BirthOf(folder->fd.get(), status.st_dev);
  if (known.identity_known &&
      (status.st_dev != known.device || status.st_ino != known.inode ||
       (known.birth.kind != FolderBirth::Kind::kUnknown &&
        birth != known.birth))) {
    FailToOpen(path, kReplaced);
  }
  known.device = status.st_dev;
  known.inode = status.st_ino;
  if (known.birth.kind == FolderBirth::Kind::kUnknown) known.birth = birth;
  known.identity_known = true;
  if (!known.looked) {
    known.has_default_acl = HasDefaultAcl(folder->fd.get());
    known.local = IsLocal(folder->fd.get());
    known.looked = true;
  }
  folder->path = std::move(path);
  folder->known = &known;
  folder->device = status.st_dev;
  folder->inode = status.st_ino;
  folder->has_default_acl = known.has_default_acl;
  folder->local = known.local;
  return folder;
}

std::shared_ptr<const OpenFolder> OpenFolders::Reach(KnownFolder& folder) {
  if (!kept_.empty() && kept_.back().first == &folder) {
    return kept_.back().second;
  }
  const auto kept_at = [&](const KnownFolder* wanted) {
    return std::find_if(kept_.begin(), kept_.end(),
                        [&](const auto& kept) { return kept.first == wanted; });
  };
  if (const auto kept = kept_at(&folder); kept != kept_.end()) {
    return kept->second;
  }
  // The way down from the nearest kept folder above it, or from the top.
  std::vector<KnownFolder*> way;
  auto from = kept_.end();
  for (KnownFolder* at = &folder; at != nullptr && from == kept_.end();
       at = at->below ? at->up : nullptr) {
    from = kept_at(at);
    if (from == kept_.end()) way.push_back(at);
  }
  kept_.erase(from == kept_.end() ? kept_.begin() : from + 1, kept_.end());
  for (auto step = way.rbegin(); step != way.rend(); ++step) {
    const OpenFolder* parent =
        (*step)->below ? kept_.back().second.get() : nullptr;
    kept_.emplace_back(*step, OpenKnown(**step, parent));
    if (kept_.size() > kMostKeptOpen) kept_.erase(kept_.begin());
  }
  return kept_.back().second;
}

std::shared_ptr<const OpenFolder> OpenFolders::Open(const std::string& path) {
  return Reach(Known(path));
}

FolderEntry OpenFolders::EntryAt(const std::string& path) {
  const auto [folder, name] = SplitFolderAndName(path, PathStyle::kPosix);
  return {Open(folder.empty() ? "." : std::string(folder)), std::string(name)};
}

void OpenFolders::NoteSubfolder(const OpenFolder& folder,
                                const std::string& name,
                                const struct stat& status) {
  if (folder.known == nullptr) return;
  KnownFolder& known = Piece(folder.known, name);
  if (known.identity_known) return;  // already reached on its own
  known.below = true;
  known.device = status.st_dev;
  known.inode = status.st_ino;
  known.birth = BirthOf(folder.fd.get(), name, status);
  known.identity_known = true;
}

}  // namespace dbfshort::linux_layer
