// The file system of a Linux machine.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/linux/copy.h"
#include "platform/linux/link_guard.h"
#include "platform/linux/named_paths.h"
#include "platform/linux/open_folders.h"
#include "platform/linux/system_failure.h"
#include "platform/path_text.h"

namespace dbfshort::linux_layer {
namespace {

[[noreturn]] void Fail(const std::string& operation, const std::string& path,
                       int error) {
  throw FileSystemError(operation, path, std::strerror(error));
}

// Whether `name` in `folder` is a link whose text cannot be read.
bool RefusesLinkText(int folder, const std::string& name) {
  struct stat status;
  char text;
  return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(status.st_mode) &&
         readlinkat(folder, name.c_str(), &text, 1) < 0 &&
         (errno == EPERM || errno == EACCES);
}

class ListedFolder : public Folder {
 public:
  ListedFolder(std::shared_ptr<const OpenFolder> folder, DIR* stream,
               LinkGuard& guard, OpenFolders& folders)
      : folder_(std::move(folder)),
        stream_(stream),
        guard_(guard),
        folders_(folders) {}
  ~ListedFolder() override { closedir(stream_); }
  ListedFolder(const ListedFolder&) = delete;
  ListedFolder& operator=(const ListedFolder&) = delete;

  std::vector<File> Files() override {
    std::vector<File> files;
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(stream_);
      if (entry == nullptr) {
        if (errno != 0) Fail("list folder", folder_->path, errno);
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
          maybe_subfolders_.emplace_back(entry->d_name);
          break;
        case DT_DIR:
          if (std::strcmp(entry->d_name, ".") != 0 &&
              std::strcmp(entry->d_name, "..") != 0) {
            maybe_subfolders_.emplace_back(entry->d_name);
          }
          break;
        default:
          break;
      }
    }
  }

  std::vector<std::string> SubFolders() override {
    // Each one costs a look only here, in a walk down: the identity it
    // gives (not the listing's inode number, which differs at a mount
    // point) is the one the folder must have when it is entered.
    std::vector<std::string> subfolders;
    for (std::string& name : maybe_subfolders_) {
      struct stat status;
      if (fstatat(folder_->fd.get(), name.c_str(), &status,
                  AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone since the listing
        Fail("check", folder_->path + '/' + name, errno);
      }
      if (S_ISDIR(status.st_mode) && name != "." && name != "..") {
        folders_.NoteSubfolder(*folder_, name, status);
        subfolders.push_back(std::move(name));
      }
    }
    maybe_subfolders_.clear();
    return subfolders;
  }

  // Asked only about tables the listing did not type, which is also where
  // the entries their links pass through are noted.
  bool IsFile(const std::string& name) const override {
    struct stat status;
    if (fstatat(folder_->fd.get(), name.c_str(), &status, 0) != 0) {
      // A dangling link, a loop of links or one that leads nowhere a name
      // can reach is not a file; nor is a link whose text the file system
      // refuses to give (sshfs, for one with an absolute target), which
      // nothing can follow.
      const int error = errno;
      if (error == ENOENT || error == ELOOP || error == ENOTDIR ||
          error == ENAMETOOLONG || RefusesLinkText(folder_->fd.get(), name)) {
        return false;
      }
      Fail("check", folder_->path + '/' + name, error);
    }
    if (!S_ISREG(status.st_mode)) return false;
    guard_.NoteTable(*folder_, name);
    return true;
  }

 private:
  std::shared_ptr<const OpenFolder> folder_;
  DIR* stream_;
  LinkGuard& guard_;
  OpenFolders& folders_;
  // Folders, and entries the listing gave no type.
  std::vector<std::string> maybe_subfolders_;
};

class RealFileSystem : public FileSystem {
 public:
  std::string CurrentDirectory() override {
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) Fail("read current directory", ".", errno);
      buffer.resize(buffer.size() * 2);
    }
    current_directory_ = buffer.data();
    folders_.SetCurrentDirectory(current_directory_);
    return current_directory_;
  }

  PathStyle Style() const override { return PathStyle::kPosix; }

  // Every look, delete and copy in a folder goes through its descriptor,
  // and a folder reopened must still be the one first met there (see
  // OpenFolders). The current directory is opened as itself.
  std::unique_ptr<Folder> GetFolder(const std::string& path) override {
    const std::shared_ptr<const OpenFolder> folder = folders_.Open(path);
    // A listing of its own, from the folder's start.
    const int fd = openat(folder->fd.get(), ".",
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) Fail("open folder", path, errno);
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
      const int error = errno;
      close(fd);
      Fail("open folder", path, error);
    }
    return std::make_unique<ListedFolder>(folder, stream, guard_, folders_);
  }

  std::string GetAbsolutePathName(const std::string& path) override {
    return AbsolutePathName(path.starts_with('/') ? "" : CurrentDirectory(),
                            path);
  }

  // A table named on the command line is noted as a listed one is.
  PathEntry LookUp(const std::string& path) override {
    PathEntry entry =
        LookUpPath(AT_FDCWD, folders_.FromCurrentDirectory(path), path);
    if (entry.kind == PathKind::kFile) {
      const FolderEntry table = EntryOrFail("check", path);
      guard_.NoteTable(*table.folder, table.name);
    }
    return entry;
  }

  // The plan is made: every folder is opened again for its placement, so
  // that one moved away since its listing is caught, however the tree kept
  // it open. From then on each step in it goes through that descriptor.
  std::unique_ptr<PlacementFolder> EnterFolder(
      const std::string& path) override {
    if (!placing_) {
      folders_.CloseKept();
      placing_ = true;
    }
    return std::make_unique<EnteredFolder>(folders_.Open(path));
  }

  bool fileexists(PlacementFolder& folder, const std::string& path) override {
    struct stat status;
    if (fstatat(FdOf(folder), NameIn(path).c_str(), &status,
                AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return false;
      Fail("check", path, errno);
    }
    return !S_ISDIR(status.st_mode);
  }

  void deletefile(PlacementFolder& placement, const std::string& path,
                  [[maybe_unused]] bool force) override {
    // A read-only file goes as any other: placement always forces.
    assert(force);
    const OpenFolder& folder = *static_cast<EnteredFolder&>(placement).folder;
    const std::string name = NameIn(path);
    // Only a run with linked tables pays for the look.
    struct stat status;
    if (!guard_.empty() && fstatat(folder.fd.get(), name.c_str(), &status,
                                   AT_SYMLINK_NOFOLLOW) == 0) {
      const std::optional<std::string> why = ReportingAs(
          "delete", path, [&] { return guard_.WhyKept(folder, name); });
      if (why) throw FileSystemError("delete", path, *why);
    }
    // A file that is already gone (another run removed it) is deleted.
    if (unlinkat(folder.fd.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
      Fail("delete", path, errno);
    }
  }

  std::unique_ptr<PendingCopy> OpenTable(
      PlacementFolder& folder, const std::string& source,
      const std::string& destination) override {
    return copier_.Open(static_cast<EnteredFolder&>(folder), source,
                        destination);
  }

  std::unique_ptr<PendingCopy> OpenTableAhead(
      PlacementFolder& folder, const std::string& source,
      const std::string& destination) override {
    if (!copier_.MayOpenAhead()) return nullptr;
    return OpenTable(folder, source, destination);
  }

  void PrepareCopy(PendingCopy& copy) override { copier_.Prepare(copy); }

  bool MayDeleteBeforeCopy() const override { return guard_.TellsFilesApart(); }

  bool BatchesSpanFolders() const override { return true; }

  void FlushCopies() override { copier_.FlushPrepared(); }

  void copyfile(PlacementFolder& folder, PendingCopy& copy,
                const std::string& destination,
                [[maybe_unused]] bool overwrite) override {
    // What stands at the destination is replaced: placement always asks so.
    assert(overwrite);
    copier_.Place(static_cast<EnteredFolder&>(folder), copy, destination);
  }

  void FlushNames(const std::vector<PlacementFolder*>& folders) override {
    copier_.FlushPlaced(folders);
  }

  std::uint64_t BytesPlaced() const override { return copier_.bytes_placed(); }

 private:
  static int FdOf(PlacementFolder& folder) {
    return static_cast<EnteredFolder&>(folder).folder->fd.get();
  }
  static std::string NameIn(const std::string& path) {
    return std::string(SplitFolderAndName(path, PathStyle::kPosix).name);
  }

  FolderEntry EntryOrFail(const std::string& operation,
                          const std::string& path) {
    return ReportingAs(operation, path, [&] { return folders_.EntryAt(path); });
  }

  std::string current_directory_;
  OpenFolders folders_;
  bool placing_ = false;  // the first folder is entered for placement
  LinkGuard guard_{folders_};
  Copier copier_{folders_, guard_};
};

}  // namespace
}  // namespace dbfshort::linux_layer

namespace dbfshort {

std::unique_ptr<FileSystem> MakeRealFileSystem() {
  return std::make_unique<linux_layer::RealFileSystem>();
}

}  // namespace dbfshort
