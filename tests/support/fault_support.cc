/*
 * Prepares the conditions that fault tests need and measures what a run leaves behind. Snapshots
 * of entries are compared before and after a run, and an inotify watch shows what happened in
 * between. The mount classes and the launcher set something up in their constructor and undo it in
 * their destructor. A mount that cannot be made does not throw but records a reason, so callers
 * check mounted() or path() before relying on it.
 */
#include "tests/support/fault_support.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/support/program_runner.h"

namespace dbfshort::testing_support {
namespace fs = std::filesystem;

// Distinct seeds give distinct starting states, because the multiplier is odd, and each xorshift
// step is reversible, so the states never meet. Two contents of equal size therefore differ in
// every whole four-byte block.
std::string PatternContent(std::size_t size, unsigned seed) {
  std::string content(size, '\0');
  // xorshift, four bytes a step: cheap even for large tables, and no run of
  // equal blocks that a copy from a wrong offset could match.
  std::uint32_t state = 2463534242u ^ (seed * 2654435761u);
  for (std::size_t at = 0; at < size; at += sizeof state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The minimum trims the last step: a size of 10 is filled with 4, 4 and 2 bytes.
    std::memcpy(content.data() + at, &state, std::min(sizeof state, size - at));
  }
  return content;
}

// Inode and modification time are compared as well as content, so a file replaced or rewritten
// with the same bytes still counts as changed.
bool EntryState::operator==(const EntryState& other) const {
  return mode == other.mode && inode == other.inode &&
         modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec && content == other.content;
}

// Uses lstat, so a link is described itself and may dangle. Folders, FIFOs and sockets keep an
// empty content; opening a FIFO to read it could block.
EntryState ReadEntryState(const fs::path& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) {
    throw std::runtime_error("cannot stat " + path.string());
  }
  EntryState state;
  state.mode = status.st_mode;
  state.inode = status.st_ino;
  state.modified = status.st_mtim;
  if (S_ISREG(status.st_mode)) {
    state.content = ReadFile(path);
  } else if (S_ISLNK(status.st_mode)) {
    state.content = fs::read_symlink(path).string();
  }
  return state;
}

FolderState ReadFolderState(const fs::path& folder) {
  FolderState state;
  for (const std::string& name : ListFolder(folder)) {
    state[name] = ReadEntryState(folder / name);
  }
  return state;
}

// Tries the real thing: the probe file has no name, so closing it leaves nothing in the folder.
// /proc/self/fd must be searchable too, since linking from there is the usual way to give such a
// file a name.
bool AnonymousFilesServe(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return access("/proc/self/fd", X_OK) == 0;
}

EntryWatch::EntryWatch(const std::vector<fs::path>& paths, std::uint32_t mask)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error("cannot start inotify");
  for (const fs::path& path : paths) {
    const int watch =
        inotify_add_watch(fd_, path.c_str(), mask | IN_DONT_FOLLOW);
    if (watch < 0) throw std::runtime_error("cannot watch " + path.string());
    // inotify returns the same descriptor for two paths to one inode, so the later path then names
    // the events of both.
    watched_[watch] = path.string();
  }
}

EntryWatch::~EntryWatch() { close(fd_); }

// Reading drains the queue, so a second call returns only what came since the first. An event with
// several known bits yields one string for each, and bits outside the table yield none.
std::vector<std::string> EntryWatch::Events() {
  constexpr std::pair<std::uint32_t, const char*> kNames[] = {
      {IN_ACCESS, "read"},         {IN_MODIFY, "written"},
      {IN_ATTRIB, "attributes"},   {IN_CLOSE_WRITE, "closed after writing"},
      {IN_OPEN, "opened"},         {IN_MOVE_SELF, "moved"},
      {IN_DELETE_SELF, "deleted"}, {IN_CREATE, "created"},
      {IN_MOVED_TO, "moved in"},   {IN_MOVED_FROM, "moved out"},
  };
  std::vector<std::string> events;
  // Aligned because events are read in place, and large enough for an event with the longest name;
  // read fails if the next event does not fit.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t length = read(fd_, buffer, sizeof buffer);
    // The descriptor is non-blocking, so an empty queue ends the loop with an error instead of
    // waiting.
    if (length <= 0) return events;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      for (const auto& [bit, name] : kNames) {
        if (event->mask & bit) {
          // An event inside a watched folder names its entry.
          std::string path = watched_[event->wd];
          if (event->len > 0) {
            path += '/';
            path += event->name;
          }
          path += ": ";
          path += name;
          events.push_back(std::move(path));
        }
      }
      // Events vary in length: the 16-byte header is followed by len bytes of padded name, so a
      // len of 16 makes a step of 32.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

std::vector<std::string> TemporariesIn(const fs::path& folder) {
  std::vector<std::string> temporaries;
  for (const std::string& name : ListFolder(folder)) {
    if (name.starts_with(".dbfshort-")) temporaries.push_back(name);
  }
  return temporaries;
}

TmpfsMount::TmpfsMount(const fs::path& at, const std::string& options)
    : at_(at) {
  if (geteuid() != 0) {
    why_not_ = "needs root to mount a tmpfs";
    return;
  }
  if (mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
            options.c_str()) != 0) {
    why_not_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

TmpfsMount::~TmpfsMount() {
  // A detached unmount succeeds even while files on the mount are still open.
  if (mounted_) umount2(at_.c_str(), MNT_DETACH);
}

// The flags are repeated because a remount sets them anew; left out, they would be cleared.
void TmpfsMount::Remount(const std::string& options) {
  if (mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
            options.c_str()) != 0) {
    throw std::runtime_error("cannot remount the tmpfs with " + options + ": " +
                             std::strerror(errno));
  }
}

// path_ is set last, after every check has passed, so each early return leaves it empty and the
// destructor then unmounts nothing.
FolderWithoutAnonymousFiles::FolderWithoutAnonymousFiles(
    fs::path backing, const std::string& bindfs_options) {
  if (geteuid() != 0) {
    why_not_ = "needs root to mount a FUSE file system";
    return;
  }
  if (std::system("command -v bindfs >/dev/null 2>&1") != 0) {
    why_not_ = "bindfs is not installed";
    return;
  }
  if (backing.empty()) {
    backing_ = std::make_unique<TemporaryFolder>();
    backing = backing_->path();
  }
  mount_point_ = std::make_unique<TemporaryFolder>();
  // The options stay unquoted so that they can be several words. The paths are in single quotes,
  // so they may hold spaces but no single quote.
  const std::string command = "bindfs " + bindfs_options + " '" +
                              backing.string() + "' '" +
                              mount_point_->path().string() + "' 2>&1";
  if (std::system(command.c_str()) != 0) {
    why_not_ = "bindfs could not mount a folder";
    return;
  }
  if (AnonymousFilesServe(mount_point_->path())) {
    // Unmounted here because path_ is still empty and the destructor would skip it.
    umount2(mount_point_->path().c_str(), MNT_DETACH);
    why_not_ = "bindfs gives anonymous files here";
    return;
  }
  path_ = mount_point_->path();
}

FolderWithoutAnonymousFiles::~FolderWithoutAnonymousFiles() {
  // Runs before the members are destroyed, so the mount is gone by the time the temporary folders
  // are.
  if (!path_.empty()) umount2(path_.c_str(), MNT_DETACH);
}

ScopedLauncher::ScopedLauncher(const fs::path& folder,
                               const std::string& prefix)
    : script_(folder / "launcher") {
  // exec lets the prefix command take over the shell's process, so the caller's process id stays
  // the one to wait for or signal.
  WriteFile(script_, "#!/bin/sh\nexec " + prefix + " \"$@\"\n");
  fs::permissions(script_, fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
  // The old value is copied before setenv can invalidate the pointer. The flag tells a variable
  // set to nothing from one not set, which the destructor restores differently.
  if (const char* old = std::getenv("DBFSHORT_LAUNCHER")) {
    old_launcher_ = old;
    had_launcher_ = true;
  }
  setenv("DBFSHORT_LAUNCHER", script_.c_str(), 1);
}

ScopedLauncher::~ScopedLauncher() {
  if (had_launcher_) {
    setenv("DBFSHORT_LAUNCHER", old_launcher_.c_str(), 1);
  } else {
    unsetenv("DBFSHORT_LAUNCHER");
  }
}

// Runs `test -x` on the program through the launcher, so it fails both when the prefix cannot
// start a command and when the program is not executable under it.
bool ScopedLauncher::Works() const {
  const char* binary = std::getenv("DBFSHORT_BINARY");
  std::string check = "'";
  check += script_.string();
  check += "' test -x '";
  check += binary != nullptr ? binary : DBFSHORT_BUILT_BINARY;
  check += "' 2>/dev/null";
  return std::system(check.c_str()) == 0;
}

namespace {

struct statvfs FileSystemStatus(const fs::path& path) {
  struct statvfs status;
  if (statvfs(path.c_str(), &status) != 0) {
    throw std::runtime_error("cannot statvfs " + path.string());
  }
  return status;
}

}  // namespace

// Blocks are counted in units of f_frsize: 256 blocks with 200 free at 4096 bytes give 56 * 4096 =
// 229376.
std::size_t UsedBytes(const fs::path& path) {
  const struct statvfs status = FileSystemStatus(path);
  return static_cast<std::size_t>(status.f_blocks - status.f_bfree) *
         status.f_frsize;
}

std::size_t UsedInodes(const fs::path& path) {
  const struct statvfs status = FileSystemStatus(path);
  return static_cast<std::size_t>(status.f_files - status.f_ffree);
}

void MakeSocket(const fs::path& at) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, to leave room for the terminating zero that strcpy writes.
  ASSERT_LT(at.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, at.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

}  // namespace dbfshort::testing_support
