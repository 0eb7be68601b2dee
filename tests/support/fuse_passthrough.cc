/*
 * Answers the kernel's FUSE requests about names, attributes and folders by making the matching
 * system call on a backing folder. Each node is an Inode holding a descriptor, and its address
 * serves as the node number. LookUp finds or creates the node and counts a reference, which Forget
 * later takes back, freeing the node at zero. The root needs its descriptor before requests
 * arrive, as nothing here opens it. The node map and counts have no lock, so requests must be
 * handled one at a time.
 */
#include "tests/support/fuse_passthrough.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace fuse_passthrough {

Nodes nodes;

// The root has a fixed number, not an address. Any other number must belong to a node not yet
// freed, since it is cast straight back to a pointer.
Inode& InodeOf(fuse_ino_t ino) {
  return ino == FUSE_ROOT_ID ? nodes.root : *reinterpret_cast<Inode*>(ino);
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

namespace {

// The inode for the entry with `status`, known from now on; it takes `fd`.
Inode& Remember(int fd, const struct stat& status) {
  // Inserts a null pointer for a pair not seen before; through the reference, the new node lands
  // in the map.
  Inode*& known = nodes.inodes[{status.st_dev, status.st_ino}];
  if (known == nullptr) {
    known = new Inode;
    known->fd = fd;
    known->device = status.st_dev;
    known->inode = status.st_ino;
  } else {
    // A known node already has a descriptor for this file, so the new one would leak.
    close(fd);
  }
  // The kernel counts each entry it is given and later forgets that many, so a known node is
  // counted again too.
  ++known->lookups;
  return *known;
}

fuse_entry_param EntryOf(Inode& inode, const struct stat& status) {
  fuse_entry_param entry{};
  entry.ino = reinterpret_cast<fuse_ino_t>(&inode);
  entry.attr = status;
  return entry;  // no caching: every look comes here
}

}  // namespace

// O_PATH with O_NOFOLLOW opens a link itself and needs no read permission on the file. On success
// the node has gained a reference, so the entry must reach the kernel or be forgotten; on failure
// `entry` is untouched.
int LookUp(Inode& parent, const char* name, fuse_entry_param& entry) {
  const int fd = openat(parent.fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat status;
  if (fstatat(fd, "", &status, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
    // Saved because close may overwrite errno.
    const int error = errno;
    close(fd);
    return error;
  }
  entry = EntryOf(Remember(fd, status), status);
  return 0;
}

namespace {

void ReplyEntry(fuse_req_t req, Inode& parent, const char* name) {
  fuse_entry_param entry;
  if (const int error = LookUp(parent, name, entry)) {
    fuse_reply_err(req, error);
  } else {
    fuse_reply_entry(req, &entry);
  }
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  ReplyEntry(req, InodeOf(parent), name);
}

void Forget(fuse_ino_t ino, std::uint64_t count) {
  if (ino == FUSE_ROOT_ID) return;
  Inode& inode = InodeOf(ino);
  // The minimum keeps the unsigned count from wrapping: 3 forgotten out of 2 leaves 0.
  inode.lookups -= std::min(count, inode.lookups);
  if (inode.lookups > 0) return;
  // The map key is read from the node, so the entry goes before the node is deleted. Closing comes
  // after too: until then the descriptor keeps the inode number from being reused under a stale
  // entry.
  nodes.inodes.erase({inode.device, inode.inode});
  close(inode.fd);
  delete &inode;
}

void ForgetOne(fuse_req_t req, fuse_ino_t ino, std::uint64_t count) {
  Forget(ino, count);
  // A forget has no answer, but the request still has to be released.
  fuse_reply_none(req);
}

void ForgetMany(fuse_req_t req, std::size_t count, fuse_forget_data* forgets) {
  for (std::size_t i = 0; i < count; ++i) {
    Forget(forgets[i].ino, forgets[i].nlookup);
  }
  fuse_reply_none(req);
}

void GetAttr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  struct stat status;
  if (fstatat(InodeOf(ino).fd, "", &status,
              AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_reply_attr(req, &status, 0);
}

// Applies mode, owner, size and times in that order and stops at the first failure, leaving
// earlier changes in place. With an open file it uses that file's descriptor; otherwise it goes
// through the /proc path, as an O_PATH descriptor does not allow fchmod or ftruncate. Success is
// answered with attributes read afresh.
void SetAttr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set,
             fuse_file_info* fi) {
  const Inode& inode = InodeOf(ino);
  const std::string path = ProcPath(inode.fd);
  int result = 0;
  if (to_set & FUSE_SET_ATTR_MODE) {
    result = fi ? fchmod(static_cast<int>(fi->fh), attr->st_mode)
                : chmod(path.c_str(), attr->st_mode);
  }
  if (result == 0 && (to_set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID))) {
    // An id of -1 leaves that owner or group as it is.
    const uid_t uid = to_set & FUSE_SET_ATTR_UID ? attr->st_uid : -1;
    const gid_t gid = to_set & FUSE_SET_ATTR_GID ? attr->st_gid : -1;
    result =
        fchownat(inode.fd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
  }
  if (result == 0 && (to_set & FUSE_SET_ATTR_SIZE)) {
    result = fi ? ftruncate(static_cast<int>(fi->fh), attr->st_size)
                : truncate(path.c_str(), attr->st_size);
  }
  if (result == 0 && (to_set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME))) {
    // Both times start as left alone. A NOW bit counts only if a plain time bit is set as well,
    // and wins over the time given in attr.
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (to_set & FUSE_SET_ATTR_ATIME_NOW) {
      times[0].tv_nsec = UTIME_NOW;
    } else if (to_set & FUSE_SET_ATTR_ATIME) {
      times[0] = attr->st_atim;
    }
    if (to_set & FUSE_SET_ATTR_MTIME_NOW) {
      times[1].tv_nsec = UTIME_NOW;
    } else if (to_set & FUSE_SET_ATTR_MTIME) {
      times[1] = attr->st_mtim;
    }
    result = fi ? futimens(static_cast<int>(fi->fh), times)
                : utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  if (result != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  GetAttr(req, ino, fi);
}

void ReadLink(fuse_req_t req, fuse_ino_t ino) {
  char text[PATH_MAX + 1];
  // The empty name reads the link that the descriptor itself holds. readlinkat adds no terminating
  // zero, hence the spare byte in the buffer.
  const ssize_t length = readlinkat(InodeOf(ino).fd, "", text, PATH_MAX);
  if (length < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  text[length] = '\0';
  fuse_reply_readlink(req, text);
}

struct OpenFolder {
  DIR* stream;
  off_t offset = 0;
  dirent* pending = nullptr;  // read but not yet handed over
};

void OpenDir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  // An O_PATH descriptor cannot be listed, so the folder is opened again for reading. Once
  // fdopendir succeeds the stream owns the new descriptor, and closedir closes it.
  const int fd = openat(InodeOf(ino).fd, ".", O_RDONLY | O_DIRECTORY);
  DIR* stream = fd < 0 ? nullptr : fdopendir(fd);
  if (stream == nullptr) {
    fuse_reply_err(req, errno);
    if (fd >= 0) close(fd);
    return;
  }
  fi->fh = reinterpret_cast<std::uint64_t>(new OpenFolder{stream});
  fuse_reply_open(req, fi);
}

// Packs entries until one does not fit, and keeps that one in `pending` for the next call, because
// readdir has already moved past it. An empty reply tells the kernel that the folder has ended.
void ReadDir(fuse_req_t req, fuse_ino_t, std::size_t size, off_t offset,
             fuse_file_info* fi) {
  auto& folder = *reinterpret_cast<OpenFolder*>(fi->fh);
  // Seeks only when the kernel asks for another position than the one reached, such as after a
  // rewind; a pending entry then belongs to the old position.
  if (offset != folder.offset) {
    seekdir(folder.stream, offset);
    folder.pending = nullptr;
    folder.offset = offset;
  }
  std::vector<char> buffer(size);
  std::size_t used = 0;
  for (;;) {
    if (folder.pending == nullptr) {
      // readdir returns null both at the end and on failure, and only errno tells them apart.
      errno = 0;
      folder.pending = readdir(folder.stream);
      if (folder.pending == nullptr) {
        // An error is reported only when no entry is packed yet; otherwise those entries are
        // handed over first.
        if (errno != 0 && used == 0) {
          fuse_reply_err(req, errno);
          return;
        }
        break;
      }
    }
    struct stat status {};
    status.st_ino = folder.pending->d_ino;
    // Shifts the entry type into the file type bits of a mode: DT_DIR, 4, becomes octal 040000.
    status.st_mode = static_cast<mode_t>(folder.pending->d_type) << 12;
    const std::size_t length = fuse_add_direntry(
        req, buffer.data() + used, size - used, folder.pending->d_name, &status,
        folder.pending->d_off);
    // fuse_add_direntry returns the space an entry needs even when it did not fit and was not
    // written.
    if (length > size - used) break;
    used += length;
    folder.offset = folder.pending->d_off;
    folder.pending = nullptr;
  }
  fuse_reply_buf(req, buffer.data(), used);
}

void ReleaseDir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  auto* folder = reinterpret_cast<OpenFolder*>(fi->fh);
  closedir(folder->stream);
  delete folder;
  // An error of 0 is how success is reported when there is nothing else to return.
  fuse_reply_err(req, 0);
}

void MakeDir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
  if (mkdirat(InodeOf(parent).fd, name, mode) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  ReplyEntry(req, InodeOf(parent), name);
}

void Symlink(fuse_req_t req, const char* text, fuse_ino_t parent,
             const char* name) {
  if (symlinkat(text, InodeOf(parent).fd, name) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  ReplyEntry(req, InodeOf(parent), name);
}

void Unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
  fuse_reply_err(req, unlinkat(InodeOf(parent).fd, name, 0) == 0 ? 0 : errno);
}

void RemoveDir(fuse_req_t req, fuse_ino_t parent, const char* name) {
  fuse_reply_err(
      req, unlinkat(InodeOf(parent).fd, name, AT_REMOVEDIR) == 0 ? 0 : errno);
}

// Nodes are keyed by device and inode, not by name, so a rename leaves the map as it is.
void Rename(fuse_req_t req, fuse_ino_t parent, const char* name,
            fuse_ino_t new_parent, const char* new_name, unsigned flags) {
  fuse_reply_err(req, renameat2(InodeOf(parent).fd, name,
                                InodeOf(new_parent).fd, new_name, flags) == 0
                          ? 0
                          : errno);
}

void Link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t new_parent,
          const char* new_name) {
  Inode& inode = InodeOf(ino);
  // Links from the descriptor rather than a name, so a file that has no name yet can be given one.
  if (linkat(inode.fd, "", InodeOf(new_parent).fd, new_name, AT_EMPTY_PATH) !=
      0) {
    fuse_reply_err(req, errno);
    return;
  }
  inode.named = true;
  struct stat status;
  fstatat(inode.fd, "", &status, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
  // The entry in the reply counts as a lookup, just as in Remember; without this the node could be
  // freed while the kernel still uses it.
  ++inode.lookups;
  const fuse_entry_param entry = EntryOf(inode, status);
  fuse_reply_entry(req, &entry);
}

void StatFs(fuse_req_t req, fuse_ino_t ino) {
  struct statvfs status;
  if (fstatvfs(InodeOf(ino).fd, &status) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_reply_statfs(req, &status);
}

}  // namespace

// Sets only these fields and leaves the rest of the table as it was, so the caller can add its own
// handlers before or after.
void AddPassthroughOperations(fuse_lowlevel_ops& operations) {
  operations.lookup = Lookup;
  operations.forget = ForgetOne;
  operations.forget_multi = ForgetMany;
  operations.getattr = GetAttr;
  operations.setattr = SetAttr;
  operations.readlink = ReadLink;
  operations.opendir = OpenDir;
  operations.readdir = ReadDir;
  operations.releasedir = ReleaseDir;
  operations.mkdir = MakeDir;
  operations.symlink = Symlink;
  operations.unlink = Unlink;
  operations.rmdir = RemoveDir;
  operations.rename = Rename;
  operations.link = Link;
  operations.statfs = StatFs;
}

}  // namespace fuse_passthrough
