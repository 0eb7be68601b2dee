#include "platform/posix/open_folders.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string>

#include "platform/posix/system_failure.h"

namespace dbfshort {
namespace {

// The folder's path without the separators it may end in: "/data/" and
// "/data" are one folder, "/" stays itself.
std::string FolderKey(const std::string& path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "." : "/";
  return path.substr(0, end + 1);
}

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

}  // namespace

std::shared_ptr<const OpenFolder> OpenFolders::Open(const std::string& path,
                                                    bool at_current_directory) {
  const std::string key = FolderKey(path);
  if (auto known = folders_.find(key); known != folders_.end()) {
    return known->second;
  }
  auto folder = std::make_shared<OpenFolder>();
  folder->fd.Reset(open(at_current_directory ? "." : key.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (!folder->fd) FailWith(errno);
  struct stat status;
  if (fstat(folder->fd.get(), &status) != 0) FailWith(errno);
  folder->path = path;
  folder->device = status.st_dev;
  folder->inode = status.st_ino;
  folder->has_default_acl = HasDefaultAcl(folder->fd.get());
  folder->local = IsLocal(folder->fd.get());
  folders_.emplace(key, folder);
  // A bare name is in the current directory: the same open folder.
  if (at_current_directory) folders_.emplace(".", folder);
  return folder;
}

FolderEntry OpenFolders::EntryAt(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {Open("."), path};
  return {Open(path.substr(0, slash == 0 ? 1 : slash)), path.substr(slash + 1)};
}

}  // namespace dbfshort
