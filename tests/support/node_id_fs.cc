// A FUSE file system over a backing folder, through libfuse's high-level
// API without `use_ino` (its default): it shows libfuse's node ids as inode
// numbers, and a file the kernel forgets (caches dropped, memory pressure)
// gets a new one when it is next looked up.
//
//   node_id_fs BACKING MOUNT_POINT
//
// It mounts, then goes to the background; single-threaded, so a forget is
// served before the look-up after it.

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

int backing = -1;

// A path of the mount as a path below the backing folder.
std::string Below(const char* path) {
  return path[1] == '\0' ? std::string(".") : std::string(path + 1);
}

int Result(int value) { return value < 0 ? -errno : value; }

int GetAttr(const char* path, struct stat* status, fuse_file_info* fi) {
  if (fi != nullptr) return Result(fstat(static_cast<int>(fi->fh), status));
  return Result(
      fstatat(backing, Below(path).c_str(), status, AT_SYMLINK_NOFOLLOW));
}

int ReadLink(const char* path, char* buffer, std::size_t size) {
  const ssize_t length =
      readlinkat(backing, Below(path).c_str(), buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t,
            fuse_file_info*, fuse_readdir_flags) {
  const int fd =
      openat(backing, Below(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    close(fd);
    return -errno;
  }
  while (const dirent* entry = readdir(stream)) {
    fill(buffer, entry->d_name, nullptr, 0,
         static_cast<fuse_fill_dir_flags>(0));
  }
  closedir(stream);
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  const int fd = openat(backing, Below(path).c_str(),
                        (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  const int fd = openat(backing, Below(path).c_str(),
                        fi->flags | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int Read(const char*, char* buffer, std::size_t size, off_t offset,
         fuse_file_info* fi) {
  return Result(
      static_cast<int>(pread(static_cast<int>(fi->fh), buffer, size, offset)));
}

int Write(const char*, const char* data, std::size_t size, off_t offset,
          fuse_file_info* fi) {
  return Result(
      static_cast<int>(pwrite(static_cast<int>(fi->fh), data, size, offset)));
}

int Release(const char*, fuse_file_info* fi) {
  close(static_cast<int>(fi->fh));
  return 0;
}

int Fsync(const char*, int, fuse_file_info* fi) {
  return Result(fsync(static_cast<int>(fi->fh)));
}

int Unlink(const char* path) {
  return Result(unlinkat(backing, Below(path).c_str(), 0));
}

int MakeDir(const char* path, mode_t mode) {
  return Result(mkdirat(backing, Below(path).c_str(), mode));
}

int RemoveDir(const char* path) {
  return Result(unlinkat(backing, Below(path).c_str(), AT_REMOVEDIR));
}

int Symlink(const char* text, const char* path) {
  return Result(symlinkat(text, backing, Below(path).c_str()));
}

int Rename(const char* from, const char* to, unsigned int flags) {
  return Result(renameat2(backing, Below(from).c_str(), backing,
                          Below(to).c_str(), flags));
}

int Chmod(const char* path, mode_t mode, fuse_file_info* fi) {
  if (fi != nullptr) return Result(fchmod(static_cast<int>(fi->fh), mode));
  return Result(fchmodat(backing, Below(path).c_str(), mode, 0));
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  if (fi != nullptr) return Result(ftruncate(static_cast<int>(fi->fh), size));
  const int fd = openat(backing, Below(path).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  const int result = Result(ftruncate(fd, size));
  close(fd);
  return result;
}

int Utimens(const char* path, const timespec times[2], fuse_file_info* fi) {
  if (fi != nullptr) return Result(futimens(static_cast<int>(fi->fh), times));
  return Result(
      utimensat(backing, Below(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int StatFs(const char*, struct statvfs* status) {
  return Result(fstatvfs(backing, status));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BACKING MOUNT_POINT\n", argv[0]);
    return 2;
  }
  backing = open(argv[1], O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (backing < 0) {
    std::perror(argv[1]);
    return 1;
  }
  fuse_operations operations{};
  operations.getattr = GetAttr;
  operations.readlink = ReadLink;
  operations.readdir = ReadDir;
  operations.open = Open;
  operations.create = Create;
  operations.read = Read;
  operations.write = Write;
  operations.release = Release;
  operations.fsync = Fsync;
  operations.unlink = Unlink;
  operations.mkdir = MakeDir;
  operations.rmdir = RemoveDir;
  operations.symlink = Symlink;
  operations.rename = Rename;
  operations.chmod = Chmod;
  operations.truncate = Truncate;
  operations.utimens = Utimens;
  operations.statfs = StatFs;
  char* fuse_argv[] = {argv[0], argv[2], const_cast<char*>("-s")};
  return fuse_main(3, fuse_argv, &operations, nullptr);
}
