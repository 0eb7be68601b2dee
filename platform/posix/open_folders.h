#ifndef DBFSHORT_PLATFORM_POSIX_OPEN_FOLDERS_H_
#define DBFSHORT_PLATFORM_POSIX_OPEN_FOLDERS_H_

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>

#include "platform/posix/fd.h"

namespace dbfshort {

// A folder a run works in, open from its first use to the run's end, so
// that everything done there reaches this folder even after another is put
// at its path.
struct OpenFolder {
  UniqueFd fd;
  std::string path;  // as the run names it in reports
  dev_t device = 0;
  ino_t inode = 0;
  // A default ACL sets a new file's bits in the umask's stead.
  bool has_default_acl = false;
  // A local file system (ext4, XFS, Btrfs, tmpfs): its syncfs puts every
  // file's data on stable storage and reports what failed, and a close
  // reports nothing. Elsewhere (FUSE, network shares) only a flush of each
  // file does the first, and a close may report a failed write.
  bool local = false;
};

// An entry as the open folder that holds it and its name there.
struct FolderEntry {
  std::shared_ptr<const OpenFolder> folder;
  std::string name;
};

// The folders of a run, each opened once, by the path text that names them.
// A failed open throws SystemFailure.
class OpenFolders {
 public:
  // The folder at `path`, opened at the first call; `path` may end in
  // separators. With `at_current_directory`, the folder opened is the
  // process's current directory, which `path` names.
  std::shared_ptr<const OpenFolder> Open(const std::string& path,
                                         bool at_current_directory = false);

  // The folder part of `path` (opened as Open does; the current directory
  // for a bare name) and the name in it. The name is empty when `path` ends
  // in a separator.
  FolderEntry EntryAt(const std::string& path);

 private:
  std::map<std::string, std::shared_ptr<const OpenFolder>> folders_;
};

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_POSIX_OPEN_FOLDERS_H_
