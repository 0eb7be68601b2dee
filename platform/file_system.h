#ifndef DBFSHORT_PLATFORM_FILE_SYSTEM_H_
#define DBFSHORT_PLATFORM_FILE_SYSTEM_H_

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

// One entry of a folder listing that is a file (or a link to one).
class File {
 public:
  explicit File(std::string name) : name_(std::move(name)) {}

  // The name without its folder, as UTF-8 text.
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

class Folder {
 public:
  virtual ~Folder() = default;

  // The folder's files, read once. Subfolders, devices, FIFOs and sockets are
  // not files and are never in it.
  virtual std::vector<File> Files() = 0;
};

// Everything the program asks of the operating system. Every member either
// succeeds or throws FileSystemError.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual std::string CurrentDirectory() = 0;
  virtual char PathSeparator() const = 0;

  virtual std::unique_ptr<Folder> GetFolder(const std::string& path) = 0;

  // True for any entry at `path` that is not a directory; a link counts as
  // itself, whatever it points to.
  virtual bool fileexists(const std::string& path) = 0;

  // Removes the entry itself (never a link's target). With `force`, a
  // read-only file is removed too. An entry that a link among the listed
  // files passes through is kept, and that is a failure: removing it would
  // destroy or cut off the file that links to it.
  virtual void deletefile(const std::string& path, bool force) = 0;

  // Copies `source` (relative to the current directory) to `destination`.
  // The destination either keeps what it held or receives the complete copy:
  // never a partial one. Without `overwrite`, an existing destination fails.
  virtual void copyfile(const std::string& source,
                        const std::string& destination, bool overwrite) = 0;
};

// The file system of the machine the program runs on.
std::unique_ptr<FileSystem> MakeRealFileSystem();

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_FILE_SYSTEM_H_
