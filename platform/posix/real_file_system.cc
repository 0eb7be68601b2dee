// The file system of a POSIX machine (Linux first).

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix/copy.h"
#include "platform/posix/named_paths.h"

namespace dbfshort {
namespace {

[[noreturn]] void Fail(const std::string& operation, const std::string& path,
                       int error) {
  throw FileSystemError(operation, path, std::strerror(error));
}

// An entry as the folder that holds it, by device and inode whatever path
// leads there (a bind mount, a link to the folder), and its name in it.
struct EntryKey {
  dev_t folder_device;
  ino_t folder_inode;
  std::string name;
  auto operator<=>(const EntryKey&) const = default;
};

// The entries that links among a folder's tables pass through on the way to
// their files. Deleting one would destroy or cut off the table that links to
// it: a table that is a link to its own short name, say.
using LinkedEntries = std::set<EntryKey>;

std::optional<EntryKey> KeyOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  struct stat status;
  if (stat(folder.c_str(), &status) != 0) return std::nullopt;
  return EntryKey{status.st_dev, status.st_ino,
                  slash == std::string::npos ? path : path.substr(slash + 1)};
}

void AddLinkChain(std::string path, LinkedEntries& entries) {
  // As many hops as the kernel follows before it gives up with ELOOP.
  for (int hop = 0; hop < 40; ++hop) {
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) {
      return;  // not a link (any more): the file itself
    }
    std::string next(target, static_cast<std::size_t>(length));
    if (next.front() != '/') {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    }
    path = std::move(next);
    if (std::optional<EntryKey> entry = KeyOf(path)) {
      entries.insert(std::move(*entry));
    }
  }
}

class ListedFolder : public Folder {
 public:
  ListedFolder(std::string path, DIR* stream, LinkedEntries& linked)
      : path_(std::move(path)), stream_(stream), linked_(linked) {}
  ~ListedFolder() override { closedir(stream_); }
  ListedFolder(const ListedFolder&) = delete;
  ListedFolder& operator=(const ListedFolder&) = delete;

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
          files.emplace_back(entry->d_name, *this);
          break;
        case DT_UNKNOWN:
          files.emplace_back(entry->d_name, *this);
          untyped_.emplace_back(entry->d_name);
          break;
        case DT_DIR:
          if (std::strcmp(entry->d_name, ".") != 0 &&
              std::strcmp(entry->d_name, "..") != 0) {
            subfolders_.emplace_back(entry->d_name);
          }
          break;
        default:
          break;
      }
    }
  }

  std::vector<std::string> SubFolders() override {
    // An entry of unknown type costs a look only here, in a walk down.
    for (const std::string& name : untyped_) {
      struct stat status;
      if (fstatat(dirfd(stream_), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
          0) {
        if (errno == ENOENT) continue;  // gone since the listing
        Fail("check", path_ + '/' + name, errno);
      }
      if (S_ISDIR(status.st_mode) && name != "." && name != "..") {
        subfolders_.push_back(name);
      }
    }
    untyped_.clear();
    return subfolders_;
  }

  // Asked only about tables the listing did not type, which is also where
  // the entries their links pass through are noted.
  bool IsFile(const std::string& name) const override {
    struct stat status;
    if (fstatat(dirfd(stream_), name.c_str(), &status, 0) != 0) {
      // A dangling link, a loop of links or one that leads nowhere a name
      // can reach is not a file.
      if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR ||
          errno == ENAMETOOLONG) {
        return false;
      }
      Fail("check", path_ + '/' + name, errno);
    }
    if (!S_ISREG(status.st_mode)) return false;
    AddLinkChain(path_ + '/' + name, linked_);
    return true;
  }

 private:
  std::string path_;
  DIR* stream_;
  LinkedEntries& linked_;
  std::vector<std::string> subfolders_;
  std::vector<std::string> untyped_;  // entries the listing gave no type
};

class RealFileSystem : public FileSystem {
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
    return std::make_unique<ListedFolder>(path, stream, linked_);
  }

  std::string GetAbsolutePathName(const std::string& path) override {
    return AbsolutePathName(path.starts_with('/') ? "" : CurrentDirectory(),
                            path);
  }

  // A table named on the command line is noted as a listed one is.
  PathEntry LookUp(const std::string& path) override {
    PathEntry entry = LookUpPath(path);
    if (entry.kind == PathKind::kFile) AddLinkChain(path, linked_);
    return entry;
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
    // Only a folder with linked tables pays for the look.
    if (!linked_.empty() &&
        linked_.count(KeyOf(path).value_or(EntryKey{})) != 0) {
      throw FileSystemError("delete", path, "a file in the folder links to it");
    }
    // A file that is already gone (another run removed it) is deleted.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      Fail("delete", path, errno);
    }
  }

  std::unique_ptr<PendingCopy> OpenTable(
      const std::string& source, const std::string& destination) override {
    return copier_.Open(source, destination);
  }

  void PrepareCopy(PendingCopy& copy) override { copier_.Prepare(copy); }

  void FlushCopies() override { copier_.FlushPrepared(); }

  void copyfile(PendingCopy& copy, const std::string& destination,
                bool overwrite) override {
    copier_.Place(copy, destination, overwrite);
  }

  void FlushNames() override { copier_.FlushPlaced(); }

 private:
  Copier copier_;
  LinkedEntries linked_;
};

}  // namespace

std::unique_ptr<FileSystem> MakeRealFileSystem() {
  return std::make_unique<RealFileSystem>();
}

}  // namespace dbfshort
