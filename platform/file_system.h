#ifndef DBFSHORT_PLATFORM_FILE_SYSTEM_H_
#define DBFSHORT_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/path_text.h"

namespace dbfshort {

// A failed file operation. The run ends on the first one; `what()` is the
// report without the program's name.
class FileSystemError : public std::runtime_error {
 public:
  FileSystemError(std::string operation, std::string path, std::string reason);

  const std::string& operation() const { return operation_; }
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string operation_;
  std::string path_;
  std::string reason_;
};

// The operation a failed copy reports: "copy '<source>' to".
std::string CopyOperation(const std::string& source);

class Folder;

// One entry of a folder listing that is a file (or a link to one), or whose
// type the listing did not give.
class File {
 public:
  // An entry the listing gave as a file.
  explicit File(std::string name) : name_(std::move(name)) {}
  // An entry of a type only a look tells (a link, or a file system that does
  // not say), or one that `folder` wants to hear of should it be a table:
  // `folder` is asked when IsFile is.
  File(std::string name, const Folder& folder)
      : name_(std::move(name)), folder_(&folder) {}

  // The name without its folder, as UTF-8 text.
  const std::string& Name() const { return name_; }

  // Whether it is a file or a link to one. Costs a look only for an entry
  // the listing did not type, so callers ask after cheaper tests of the
  // name. Throws FileSystemError.
  bool IsFile() const;

 private:
  std::string name_;
  const Folder* folder_ = nullptr;  // set while the type is open
};

class Folder {
 public:
  virtual ~Folder() = default;

  // The folder's entries, read once. Subfolders, devices, FIFOs and sockets
  // are not files: those the listing types are never in it, and
  // `File::IsFile` sorts out the rest.
  virtual std::vector<File> Files() = 0;

  // Whether the entry `name`, a table of the run by its name (one that has
  // a short name), is a file or a link to one. Asked only about entries
  // that `Files` gave with their folder: those it left untyped, and those
  // it wants to hear of as tables.
  virtual bool IsFile(const std::string& /*name*/) const { return true; }

  // The names of the folder's subfolders that `Files` came across, in the
  // listing's order; asked only after `Files`. A link to a folder is not a
  // subfolder, so a walk down through them never meets a loop.
  virtual std::vector<std::string> SubFolders() = 0;
};

inline bool File::IsFile() const {
  return folder_ == nullptr || folder_->IsFile(name_);
}

// What stands at a path, links followed.
enum class PathKind { kMissing, kFolder, kFile, kOther };

struct PathEntry {
  PathKind kind = PathKind::kMissing;
  // For a file, its name as the listing of its folder gives it (where names
  // ignore case, the path may spell it otherwise).
  std::string name;
};

// One table on its way to its short name: the table open for reading, and
// the copy of it, once it is made, before it has a name.
class PendingCopy {
 public:
  virtual ~PendingCopy() = default;

  // The bytes of disk room (and fresh page cache) its copy holds while made
  // ahead of its name: the table's data; none once it shares the table's
  // blocks.
  virtual std::uint64_t Size() const = 0;
};

// A folder that placement works in, entered once for the copies placed in
// it (FileSystem::EnterFolder); the layer keeps there what it opened.
class PlacementFolder {
 public:
  virtual ~PlacementFolder() = default;
};

// Everything the program asks of the operating system. Every member either
// succeeds or throws FileSystemError.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual std::string CurrentDirectory() = 0;
  // How its paths are written.
  virtual PathStyle Style() const = 0;

  virtual std::unique_ptr<Folder> GetFolder(const std::string& path) = 0;

  // `path` (as a user wrote it) as an absolute path, for a folder or a file
  // named on the command line: from the current directory, without following
  // links, tidied of "." pieces and of repeated and trailing separators.
  virtual std::string GetAbsolutePathName(const std::string& path) = 0;

  // What stands at `path`, following links. Only a failure to look (not a
  // missing entry) throws. A file looked up is a table of the run, as a
  // listed one is to `deletefile`.
  virtual PathEntry LookUp(const std::string& path) = 0;

  // Enters the folder at `path` (absolute, as the copies' targets name it)
  // for the copies placed in it: the members below reach the folder through
  // what the scope keeps (a descriptor, a handle), never by its path text
  // again. Placement enters a folder once, at its first copy, and holds the
  // scope until that folder's copies are placed and their names flushed.
  // Where batches do not span folders, only one scope is held at a time.
  virtual std::unique_ptr<PlacementFolder> EnterFolder(
      const std::string& path) = 0;

  // The members from here to FlushNames take the scope of the folder that
  // holds both the table and its short name. Each path is an entry of that
  // folder: its last piece names the entry there, and the whole path is
  // what reports give.

  // True for any entry at `path` that is not a directory; a link counts as
  // itself, whatever it points to.
  virtual bool fileexists(PlacementFolder& folder, const std::string& path) = 0;

  // Removes the entry itself (never a link's target); `force` is always
  // true: a read-only file is removed too. An entry that a link among the
  // listed or looked-up files passes through (in any folder of the run) is
  // kept, and that is a failure: removing it would destroy or cut off the
  // file that links to it. A platform may finish the removal with its next
  // call: when that is the copy to the same path, the copy replaces the
  // entry in the same step, and the name never stands empty; a failure to
  // remove still reports as this delete.
  virtual void deletefile(PlacementFolder& folder, const std::string& path,
                          bool force) = 0;

  // Opens the table `source` (absolute, or a bare name in the current
  // directory) to be copied to `destination`, touching nothing there: a
  // table that cannot be read fails here, before anything at its short
  // name is deleted. A failure reports as a copy of `source` to
  // `destination`.
  virtual std::unique_ptr<PendingCopy> OpenTable(
      PlacementFolder& folder, const std::string& source,
      const std::string& destination) = 0;

  // OpenTable for the copy after the one about to be made, so that the
  // platform may read the table while that copy is written; nothing where
  // it gains nothing by it or has no open file to spare. A failure here is
  // the table's failure to open, reported in its turn.
  virtual std::unique_ptr<PendingCopy> OpenTableAhead(
      PlacementFolder& /*folder*/, const std::string& /*source*/,
      const std::string& /*destination*/) {
    return nullptr;
  }

  // Makes the copy ahead of its placement, where nothing shows it under a
  // name that counts; it is on stable storage after the next FlushCopies.
  // A platform may leave this to copyfile. After a failure the copy is as
  // if never prepared, and copyfile makes it afresh.
  virtual void PrepareCopy(PendingCopy& copy) = 0;

  // Whether a short name may be deleted before its copy is made, as a copy
  // that could not be made ahead is. Not where a table links into a file
  // system whose files cannot be told from those the run deletes (a FUSE
  // or network view of its folders): there a short name may be the table's
  // only file.
  virtual bool MayDeleteBeforeCopy() const { return true; }

  // Whether the copies made ahead in one batch may go to several folders,
  // so that one flush serves a tree of small folders. Not where a platform
  // holds one folder at a time while it works there.
  virtual bool BatchesSpanFolders() const { return false; }

  // The most copies a batch may hold open here at once, made ahead of
  // their names; 0 where only the placement's own bound counts.
  virtual std::size_t MostCopiesPerBatch() const { return 0; }

  // Puts every prepared copy's data on stable storage. It does not fail: a
  // copy that could not be flushed is made afresh at its copyfile, in its
  // turn, as one table after another would make it.
  virtual void FlushCopies() = 0;

  // Gives `destination` the complete copy (making it first, and on stable
  // storage, where it was not prepared or a step after its making failed):
  // the destination either keeps what it held or receives the whole copy,
  // never a partial one. `overwrite` is always true: whatever stands at
  // `destination` is replaced.
  virtual void copyfile(PlacementFolder& folder, PendingCopy& copy,
                        const std::string& destination, bool overwrite) = 0;

  // Puts every name that copyfile gave in `folders` on stable storage:
  // placement hands over each folder it placed in since the last call.
  virtual void FlushNames(const std::vector<PlacementFolder*>& folders) = 0;

  // The bytes of the copies copyfile has placed so far, for the progress
  // shown to the user: counted as the copies are made, never asked of the
  // system.
  virtual std::uint64_t BytesPlaced() const { return 0; }
};

// The file system of the machine the program runs on.
std::unique_ptr<FileSystem> MakeRealFileSystem();

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_FILE_SYSTEM_H_
