#ifndef DBFSHORT_PLATFORM_LINUX_LINK_GUARD_H_
#define DBFSHORT_PLATFORM_LINUX_LINK_GUARD_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/linux/open_folders.h"

namespace dbfshort::linux_layer {

// Knows every entry that the links among a run's tables pass through on the
// way to their files, by identity: the folder that holds it, its device and
// inode and its kind, never by rebuilt path text. Removing one of them
// would destroy or cut off the table that links through it.
class LinkGuard {
 public:
  // Follows the table `name` in `folder` to its file as the kernel would,
  // one entry at a time, holding no more than two descriptors however long
  // the chain, and notes each entry its link passes through that is not a
  // folder: every further link, and the file. Throws FileSystemError (the
  // check of the table) when the way cannot be followed to its end: a walk
  // cut short proves nothing.
  void NoteTable(const OpenFolder& folder, const std::string& name);

  // Whether removing the entry `name` of `folder`, whose own status (not
  // following a link) is `entry`, would change what a noted table
  // resolves to. Another name of a file with several (a hard link) may go.
  // A file that a table reaches on another device is known there only by
  // its size and its change and modification times, which a view passes
  // through from the file it shows: a regular file with all three the same
  // is kept too.
  bool Keeps(const OpenFolder& folder, const std::string& name,
             const struct stat& entry) const;

  bool empty() const { return noted_.empty(); }

  // False once a table's link led to another device than its folder's:
  // that file system may be a view of the run's own (FUSE, a network
  // share, an overlay) whose identities are not its files', so an entry
  // there may be one that Keeps lets go.
  bool TellsFilesApart() const { return tells_files_apart_; }

 private:
  struct Entry {
    dev_t folder_device;
    ino_t folder_inode;
    std::string name;  // as the link spells it
    dev_t device;
    ino_t inode;
    mode_t kind;
  };
  // A file as seen through another device's view of it.
  struct Fingerprint {
    off_t size;
    struct timespec modified;
    struct timespec changed;
  };
  std::vector<Entry> noted_;
  std::vector<Fingerprint> foreign_files_;
  bool tells_files_apart_ = true;
};

}  // namespace dbfshort::linux_layer

#endif  // DBFSHORT_PLATFORM_LINUX_LINK_GUARD_H_
