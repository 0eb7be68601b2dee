#ifndef DBFSHORT_PLATFORM_LINUX_TEMPORARY_FILE_H_
#define DBFSHORT_PLATFORM_LINUX_TEMPORARY_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/fd.h"
#include "platform/linux/open_folders.h"
#include "platform/linux/temporary_names.h"

namespace dbfshort::linux_layer {

// A copy under a temporary name starts private, since others could open it.
inline constexpr mode_t kNamedTemporaryMode = 0600;

// The copy being made: an anonymous file where the file system offers one,
// so that an interrupted run leaves nothing behind, else a fresh named one.
// Each step throws SystemFailure.
class TemporaryFile {
 public:
  // Only an anonymous file, which nothing else can open, starts out with
  // `mode`; a named one starts private, named by `names`, which first
  // removes what ended runs left in the folder and `guard` lets go.
  TemporaryFile(std::shared_ptr<const OpenFolder> folder, mode_t mode,
                TemporaryNames& names, LinkGuard& guard);
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  int fd() const { return fd_.get(); }
  const OpenFolder& folder() const { return *folder_; }
  bool anonymous() const { return name_.empty(); }

  // Gives the copy the access and modification times `times`: at once
  // where it is anonymous, else by its name once it is closed, since a
  // server (SMB) sets the write time of a file written through a handle
  // when that handle closes, over any time set before.
  void SetTimes(const struct timespec (&times)[2]);

  // Learns what closing the copy reports (a network or FUSE file system may
  // report a failed write only then), before it has a name. A named file is
  // closed, renamed once the file system lets it (an SMB share may
  // still hold it open for a moment), and then given its times. An anonymous
  // one can only be given a name while it is open: the close of a second
  // descriptor runs the same flush, where a file system has one.
  void CloseBeforePlacing();

  // Gives the complete copy the name `name` in `folder`, atomically,
  // replacing what stands there. An anonymous file is closed once it has
  // its name; when that close fails, the name is taken away again.
  void PlaceAs(const OpenFolder& folder, const std::string& name);

 private:
  bool Link(int to, const std::string& name);
  void CloseAfterPlacing(int folder, const std::string& name);

  std::shared_ptr<const OpenFolder> folder_;
  TemporaryNames& names_;
  UniqueFd fd_;
  std::string name_;  // empty while the file has no name
  std::optional<std::array<struct timespec, 2>> times_;  // set at the close
};

}  // namespace dbfshort::linux_layer

#endif  // DBFSHORT_PLATFORM_LINUX_TEMPORARY_FILE_H_
