// A FUSE file system over a backing folder that fails late, as network and
// FUSE file systems do: the copy being made accepts its writes, then a
// close, a flush to disk or a write itself reports the failure; or a table's
// reads end early. Only files past kFailingFrom bytes fail (copies made
// through the mount, or in "short-read" the tables), so a run's small
// copies succeed around one large one that fails.
//
//   late_error_fs BACKING MOUNT_POINT MODE [anonymous]
//
// MODE: "close"  writes past the mark are lost and every close reports
//                ENOSPC (a full NFS server);
//       "fsync"  writes past the mark are lost and a flush to disk reports
//                EIO;
//       "write"  a write past the mark fails with ENOSPC;
//       "late-close" writes past the mark are lost and a close reports
//                ENOSPC only once the file has a name (given to an
//                anonymous file by link);
//       "short-read" reads of a file not made through the mount end at the
//                mark, as sshfs's do on a connection lost and made again,
//                while its size stays the whole;
//       "grows"  a file not made through the mount grows by 64 KiB once it
//                is read past the mark, as a table another program writes;
//       "lost-connection" the first flush to disk of a copy past the mark
//                reports EIO and, as sshfs -o reconnect does, leaves every
//                file opened before it on the lost connection: their reads
//                end at once. Files are read past the page cache.
//       "hung-read" reads of a file not made through the mount are never
//                answered, as those of a server gone silent; all else is.
// With "anonymous" the mount gives anonymous files (O_TMPFILE); without,
// copies need temporary names. It mounts, then goes to the background.

#include <fcntl.h>
#include <linux/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fuse_passthrough.h"

namespace {

using namespace fuse_passthrough;

constexpr off_t kFailingFrom = 2 << 20;

enum class Mode {
  kClose,
  kFsync,
  kWrite,
  kLateClose,
  kShortRead,
  kGrows,
  kLostConnection,
  kHungRead
};

struct State {
  Mode mode = Mode::kClose;
  bool anonymous = false;
  // In "lost-connection": how many times the connection was lost, and when
  // each open file was opened, by its descriptor.
  unsigned connections_lost = 0;
  std::map<int, unsigned> opened_after;
  std::set<const Inode*> grown;  // in "grows": the files grown already
  fuse_session* session = nullptr;
};

State state;

// Whether the file `inode` has passed the mark at `end`, in a mode whose
// writes fail.
bool Fails(const Inode& inode, off_t end) {
  return inode.made_here && end > kFailingFrom &&
         (state.mode == Mode::kClose || state.mode == Mode::kFsync ||
          state.mode == Mode::kWrite || state.mode == Mode::kLateClose);
}

void Open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  const int fd = open(ProcPath(InodeOf(ino).fd).c_str(),
                      (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
  if (fd < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fi->fh = static_cast<std::uint64_t>(fd);
  if (state.mode == Mode::kLostConnection) {
    state.opened_after[fd] = state.connections_lost;
    fi->direct_io = 1;
  }
  fuse_reply_open(req, fi);
}

void Create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode,
            fuse_file_info* fi) {
  const int fd = openat(InodeOf(parent).fd, name,
                        (fi->flags | O_CREAT) & ~O_NOFOLLOW, mode);
  if (fd < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_entry_param entry;
  if (const int error = LookUp(InodeOf(parent), name, entry)) {
    close(fd);
    fuse_reply_err(req, error);
    return;
  }
  InodeOf(entry.ino).made_here = true;
  fi->fh = static_cast<std::uint64_t>(fd);
  fuse_reply_create(req, &entry, fi);
}

void Read(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset,
          fuse_file_info* fi) {
  if (state.mode == Mode::kHungRead && !InodeOf(ino).made_here) {
    return;  // left unanswered, while the other requests are served
  }
  if (state.mode == Mode::kShortRead && !InodeOf(ino).made_here &&
      offset + static_cast<off_t>(size) > kFailingFrom) {
    size = static_cast<std::size_t>(std::max<off_t>(0, kFailingFrom - offset));
  }
  if (const auto opened = state.opened_after.find(static_cast<int>(fi->fh));
      opened != state.opened_after.end() &&
      opened->second < state.connections_lost) {
    size = 0;  // a file of the lost connection
  }
  if (state.mode == Mode::kGrows && !InodeOf(ino).made_here &&
      offset + static_cast<off_t>(size) > kFailingFrom &&
      state.grown.insert(&InodeOf(ino)).second) {
    const int writer = open(ProcPath(InodeOf(ino).fd).c_str(),
                            O_WRONLY | O_APPEND | O_CLOEXEC);
    const std::vector<char> more(64 * 1024, 'g');
    if (writer < 0 || write(writer, more.data(), more.size()) < 0) {
      std::perror("late_error_fs: grow");
    }
    if (writer >= 0) close(writer);
  }
  std::vector<char> buffer(size);
  const ssize_t length =
      pread(static_cast<int>(fi->fh), buffer.data(), size, offset);
  if (length < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_reply_buf(req, buffer.data(), static_cast<std::size_t>(length));
}

void Write(fuse_req_t req, fuse_ino_t ino, const char* data, std::size_t size,
           off_t offset, fuse_file_info* fi) {
  Inode& inode = InodeOf(ino);
  if (Fails(inode, offset + static_cast<off_t>(size))) {
    if (state.mode == Mode::kWrite) {
      fuse_reply_err(req, ENOSPC);
      return;
    }
    // Accepted, and lost: the failure shows only later.
    inode.lost_writes = true;
    fuse_reply_write(req, size);
    return;
  }
  const ssize_t written = pwrite(static_cast<int>(fi->fh), data, size, offset);
  if (written < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_reply_write(req, static_cast<std::size_t>(written));
}

void Flush(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  const Inode& inode = InodeOf(ino);
  const bool fails =
      inode.lost_writes && (state.mode == Mode::kClose ||
                            (state.mode == Mode::kLateClose && inode.named));
  fuse_reply_err(req, fails ? ENOSPC : 0);
}

void Fsync(fuse_req_t req, fuse_ino_t ino, int, fuse_file_info* fi) {
  const int fd = static_cast<int>(fi->fh);
  if (state.mode == Mode::kFsync && InodeOf(ino).lost_writes) {
    fuse_reply_err(req, EIO);
    return;
  }
  struct stat status;
  if (state.mode == Mode::kLostConnection && state.connections_lost == 0 &&
      InodeOf(ino).made_here && fstat(fd, &status) == 0 &&
      status.st_size > kFailingFrom) {
    ++state.connections_lost;
    // What the kernel cached of the files on the lost connection is gone
    // too, so reads through them come here.
    for (const auto& [key, inode] : nodes.inodes) {
      if (!inode->made_here) {
        fuse_lowlevel_notify_inval_inode(
            state.session, reinterpret_cast<fuse_ino_t>(inode), 0, 0);
      }
    }
    fuse_reply_err(req, EIO);
    return;
  }
  fuse_reply_err(req, fsync(fd) == 0 ? 0 : errno);
}

void Release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  state.opened_after.erase(static_cast<int>(fi->fh));
  close(static_cast<int>(fi->fh));
  fuse_reply_err(req, 0);
}

// libfuse 3.14 does not know FUSE_TMPFILE: the request is answered here, as
// the kernel asks it, before libfuse sees it.
void MakeAnonymousFile(fuse_session* session, const fuse_in_header& header,
                       const fuse_create_in& request) {
  struct Reply {
    fuse_out_header header;
    fuse_entry_out entry;
    fuse_open_out open;
  } reply{};
  reply.header.len = sizeof reply;
  reply.header.unique = header.unique;
  Inode& parent = InodeOf(header.nodeid);
  const int fd = openat(parent.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC,
                        request.mode & ~request.umask & 07777);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    reply.header.error = -errno;
    reply.header.len = sizeof reply.header;
  } else {
    auto* inode = new Inode;
    inode->fd = fd;
    inode->device = status.st_dev;
    inode->inode = status.st_ino;
    inode->lookups = 1;
    inode->made_here = true;
    inode->named = false;
    nodes.inodes[{status.st_dev, status.st_ino}] = inode;
    reply.entry.nodeid = reinterpret_cast<std::uint64_t>(inode);
    fuse_attr& attr = reply.entry.attr;
    attr.ino = status.st_ino;
    attr.mode = status.st_mode;
    attr.nlink = static_cast<std::uint32_t>(status.st_nlink);
    attr.uid = status.st_uid;
    attr.gid = status.st_gid;
    attr.blksize = static_cast<std::uint32_t>(status.st_blksize);
    attr.atime = status.st_atim.tv_sec;
    attr.atimensec = static_cast<std::uint32_t>(status.st_atim.tv_nsec);
    attr.mtime = status.st_mtim.tv_sec;
    attr.mtimensec = static_cast<std::uint32_t>(status.st_mtim.tv_nsec);
    attr.ctime = status.st_ctim.tv_sec;
    attr.ctimensec = static_cast<std::uint32_t>(status.st_ctim.tv_nsec);
    reply.open.fh = static_cast<std::uint64_t>(dup(fd));
  }
  if (write(fuse_session_fd(session), &reply, reply.header.len) < 0) {
    std::perror("late_error_fs: reply");
  }
}

int Serve(fuse_session* session) {
  fuse_buf buffer{};
  for (;;) {
    const int length = fuse_session_receive_buf(session, &buffer);
    if (length == -EINTR) continue;
    if (length <= 0 || fuse_session_exited(session)) break;
    const auto* header = static_cast<const fuse_in_header*>(buffer.mem);
    if (state.anonymous && header->opcode == FUSE_TMPFILE) {
      const auto* request = reinterpret_cast<const fuse_create_in*>(
          static_cast<const char*>(buffer.mem) + sizeof *header);
      MakeAnonymousFile(session, *header, *request);
      continue;
    }
    fuse_session_process_buf(session, &buffer);
  }
  std::free(buffer.mem);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(
        stderr,
        "usage: %s BACKING MOUNT_POINT "
        "close|fsync|write|late-close|short-read|grows|lost-connection|"
        "hung-read "
        "[anonymous]\n",
        argv[0]);
    return 2;
  }
  const std::string mode = argv[3];
  const std::map<std::string, Mode> modes = {
      {"close", Mode::kClose},
      {"fsync", Mode::kFsync},
      {"write", Mode::kWrite},
      {"late-close", Mode::kLateClose},
      {"short-read", Mode::kShortRead},
      {"grows", Mode::kGrows},
      {"lost-connection", Mode::kLostConnection},
      {"hung-read", Mode::kHungRead}};
  if (modes.count(mode) == 0) {
    std::fprintf(stderr, "%s: unknown mode %s\n", argv[0], argv[3]);
    return 2;
  }
  state.mode = modes.at(mode);
  state.anonymous = argc > 4 && std::strcmp(argv[4], "anonymous") == 0;
  nodes.root.fd = open(argv[1], O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (nodes.root.fd < 0) {
    std::perror(argv[1]);
    return 1;
  }

  fuse_lowlevel_ops operations{};
  AddPassthroughOperations(operations);
  operations.open = Open;
  operations.create = Create;
  operations.read = Read;
  operations.write = Write;
  operations.flush = Flush;
  operations.fsync = Fsync;
  operations.release = Release;

  char* fuse_argv[] = {argv[0], const_cast<char*>("-o"),
                       const_cast<char*>("fsname=late_error_fs")};
  fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
  fuse_session* session =
      fuse_session_new(&args, &operations, sizeof operations, nullptr);
  if (session == nullptr) return 1;
  state.session = session;
  if (fuse_session_mount(session, argv[2]) != 0) return 1;
  // Back to the caller once mounted; the requests are served from here.
  if (fuse_daemonize(0) != 0) return 1;
  fuse_set_signal_handlers(session);
  const int status = Serve(session);
  fuse_remove_signal_handlers(session);
  fuse_session_unmount(session);
  fuse_session_destroy(session);
  return status;
}
