#ifndef DBFSHORT_PLATFORM_POSIX_COPY_H_
#define DBFSHORT_PLATFORM_POSIX_COPY_H_

#include <sys/types.h>

#include <string>

#include "platform/posix/copy_data.h"
#include "platform/posix/fd.h"

namespace dbfshort {

// Copies regular files so that a destination only ever shows its old state
// or the complete copy, which carries the source's permission bits and
// times. Nothing is opened for writing through a path that already exists.
class Copier {
 public:
  Copier();

  // Copies `source` to `destination`, trying `fastest` first; gives the
  // method that copied the bytes (tests take each way through with it).
  // Throws FileSystemError.
  CopyMethod Copy(const std::string& source, const std::string& destination,
                  bool overwrite, CopyMethod fastest = CopyMethod::kClone);

 private:
  CopyMethod CopyOrThrow(const std::string& source,
                         const std::string& destination, bool overwrite,
                         CopyMethod fastest);
  // The open folder at `path`. A run copies into one folder, so the last
  // one stays open for the next copy.
  int DestinationFolder(const std::string& path);

  // The permission bits a fresh copy was made with, for `asked` bits.
  mode_t MadeMode(int fd, bool anonymous, mode_t asked) const;

  mode_t umask_;  // read once: the run does not change it
  std::string folder_path_;
  UniqueFd folder_;
  bool folder_has_default_acl_ = false;
};

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_POSIX_COPY_H_
