#ifndef DBFSHORT_PLATFORM_POSIX_COPY_H_
#define DBFSHORT_PLATFORM_POSIX_COPY_H_

#include <sys/types.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/file_system.h"
#include "platform/posix/copy_data.h"
#include "platform/posix/fd.h"

namespace dbfshort {

class CopyInMaking;

// Copies regular files so that a destination only ever shows its old state
// or the complete copy, which carries the source's permission bits and
// times, and whose data is on stable storage before its name appears.
// Nothing is opened for writing through a path that already exists. Each
// step throws FileSystemError, reported as the copy of its source.
class Copier {
 public:
  Copier();
  ~Copier();
  Copier(const Copier&) = delete;
  Copier& operator=(const Copier&) = delete;

  // Opens the table `source` to be copied to `destination`.
  std::unique_ptr<PendingCopy> Open(const std::string& source,
                                    const std::string& destination);
  // Makes the copy where no name shows it, in the folder it was opened to
  // go to, trying `fastest` first.
  void Prepare(PendingCopy& copy, CopyMethod fastest = CopyMethod::kClone);
  // Puts every prepared copy on stable storage; a copy that fails to go
  // there fails when it is placed.
  void FlushPrepared();
  // Gives the copy its name, making it (and flushing it) first if it was
  // not prepared; gives the method that copied the bytes.
  CopyMethod Place(PendingCopy& copy, const std::string& destination,
                   bool overwrite);
  // Puts the names placed so far on stable storage.
  void FlushPlaced();

  // All of the above for one table (tests take each way through with
  // `fastest`).
  CopyMethod Copy(const std::string& source, const std::string& destination,
                  bool overwrite, CopyMethod fastest = CopyMethod::kClone);

 private:
  friend class CopyInMaking;

  void Make(CopyInMaking& pending, CopyMethod fastest);
  // The open folder at `path`. A run copies into one folder at a time, so
  // the last one stays open for the next copy; copies in the making keep
  // theirs open.
  std::shared_ptr<const UniqueFd> DestinationFolder(const std::string& path);
  // The permission bits a fresh copy was made with, for `asked` bits.
  mode_t MadeMode(int fd, bool anonymous, mode_t asked) const;

  mode_t umask_;  // read once: the run does not change it
  std::string folder_path_;
  std::shared_ptr<const UniqueFd> folder_;
  bool folder_modes_follow_umask_ = false;
  std::set<CopyInMaking*> unflushed_;
  std::map<std::shared_ptr<const UniqueFd>, std::string> placed_folders_;
};

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_POSIX_COPY_H_
