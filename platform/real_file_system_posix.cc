// The file system of a POSIX machine (Linux first).

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix_copy.h"

namespace dbfshort {
namespace {

[[noreturn]] void Fail(const std::string& operation, const std::string& path,
                       int error) {
  throw FileSystemError(operation, path, std::strerror(error));
}

class PosixFolder : public Folder {
 public:
  PosixFolder(std::string path, DIR* stream)
      : path_(std::move(path)), stream_(stream) {}
  ~PosixFolder() override { closedir(stream_); }
  PosixFolder(const PosixFolder&) = delete;
  PosixFolder& operator=(const PosixFolder&) = delete;

  std::vector<File> Files() override {
    std::vector<File> files;
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(stream_);
      if (entry == nullptr) {
        if (errno != 0) Fail("list folder", path_, errno);
        return files;
      }
      // Trusts the type the directory read gives; links and entries of
      // unknown type are looked at later, and only if their name counts.
      switch (entry->d_type) {
        case DT_REG:
          files.emplace_back(entry->d_name);
          break;
        case DT_LNK:
        case DT_UNKNOWN:
          files.emplace_back(entry->d_name, *this);
          break;
        default:
          break;
      }
    }
  }

  bool IsFile(const std::string& name) const override {
    struct stat status;
    if (fstatat(dirfd(stream_), name.c_str(), &status, 0) != 0) {
      // A dangling link, or a loop of links, is not a file.
      if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return false;
      Fail("list folder", path_, errno);
    }
    return S_ISREG(status.st_mode);
  }

 private:
  std::string path_;
  DIR* stream_;
};

class PosixFileSystem : public FileSystem {
 public:
  std::string CurrentDirectory() override {
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) Fail("read current directory", ".", errno);
      buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
  }

  char PathSeparator() const override { return '/'; }

  std::unique_ptr<Folder> GetFolder(const std::string& path) override {
    const int fd =
        open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) Fail("open folder", path, errno);
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
      const int error = errno;
      close(fd);
      Fail("open folder", path, error);
    }
    return std::make_unique<PosixFolder>(path, stream);
  }

  bool fileexists(const std::string& path) override {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return false;
      Fail("check", path, errno);
    }
    return !S_ISDIR(status.st_mode);
  }

  void deletefile(const std::string& path, bool force) override {
    if (!force) {
      struct stat status;
      if (lstat(path.c_str(), &status) == 0 && !S_ISLNK(status.st_mode) &&
          (status.st_mode & 0222) == 0) {
        Fail("delete", path, EACCES);
      }
    }
    // A file that is already gone (another run removed it) is deleted.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      Fail("delete", path, errno);
    }
  }

  void copyfile(const std::string& source, const std::string& destination,
                bool overwrite) override {
    copier_.Copy(source, destination, overwrite);
  }

 private:
  PosixCopier copier_;
};

}  // namespace

std::unique_ptr<FileSystem> MakeRealFileSystem() {
  return std::make_unique<PosixFileSystem>();
}

}  // namespace dbfshort
