#ifndef DBFSHORT_TESTS_SUPPORT_FUSE_PASSTHROUGH_H_
#define DBFSHORT_TESTS_SUPPORT_FUSE_PASSTHROUGH_H_

// The plain part of late_error_fs, a libfuse3 low-level passthrough over a
// backing folder: its nodes, their lookups and attributes, folders, names
// and links. Reads, writes, opens and flushes are late_error_fs's own.

#define FUSE_USE_VERSION 34

#include <fuse_lowlevel.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace fuse_passthrough {

struct Inode {
  int fd = -1;  // O_PATH, or an anonymous file's own descriptor
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t lookups = 0;
  bool made_here = false;    // created through the mount: a copy in the making
  bool named = true;         // false for an anonymous file until its link
  bool lost_writes = false;  // said so at the next close or flush to disk
};

// Every node the kernel knows, by the backing file's device and inode; the
// root is the backing folder.
struct Nodes {
  Inode root;
  std::map<std::pair<dev_t, ino_t>, Inode*> inodes;
};
extern Nodes nodes;

Inode& InodeOf(fuse_ino_t ino);
// A path that reopens what `fd` holds.
std::string ProcPath(int fd);
// Looks up `name` in `parent` as the kernel does; an errno value, or 0.
int LookUp(Inode& parent, const char* name, fuse_entry_param& entry);

// Fills in the operations above: lookups, attributes, folders, names.
void AddPassthroughOperations(fuse_lowlevel_ops& operations);

}  // namespace fuse_passthrough

#endif  // DBFSHORT_TESTS_SUPPORT_FUSE_PASSTHROUGH_H_
