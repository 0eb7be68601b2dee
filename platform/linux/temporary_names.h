#ifndef DBFSHORT_PLATFORM_LINUX_TEMPORARY_NAMES_H_
#define DBFSHORT_PLATFORM_LINUX_TEMPORARY_NAMES_H_

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/link_guard.h"
#include "platform/linux/open_folders.h"

namespace dbfshort::linux_layer {

// The names of the copies a run makes under temporary names, which tell the
// run that made them: `.dbfshort-<host>-<boot>-<pid namespace>-<pid>-<n>.tmp`,
// the host name kept to letters and digits (others become `_`) and to 32
// of them, the boot id as 32 hex digits. They end in ".tmp", so no run
// takes one for a table, and are at most 115 bytes long.
//
// A name left by a run that was killed is removed by a later run that
// makes copies in its folder, but only when it can prove that the run is
// over: the same host name, the same boot of the same kernel and the same
// pid namespace (so that the pid means the same process), and no process
// with that pid. Anything else (another machine sharing the folder, an
// earlier boot, another container, a pid now held by any process, a host
// whose boot id cannot be read) keeps the file. So does a file that a
// table of the run reaches through its link, or that the link guard
// cannot tell from one (a user may have named a file so), and a file with
// more than one name, which no run leaves (each makes its file with one
// name and only renames it), and whose other names may be such leftovers
// too.
class TemporaryNames {
 public:
  TemporaryNames();

  // A fresh name of this run's.
  std::string Next();

  // Removes from `folder` the temporaries of ended runs that `guard` lets
  // go, once a run for each folder. Never fails: what it cannot prove, it
  // keeps.
  void RemoveEndedRunsIn(const OpenFolder& folder, LinkGuard& guard);

 private:
  std::string own_prefix_;  // up to the pid
  bool knows_its_host_;     // the boot id and pid namespace were read
  unsigned next_ = 0;
  std::set<std::pair<dev_t, ino_t>> cleaned_;
};

// The host name as a temporary's name carries it.
std::string HostInTemporaryName(std::string_view host);

// The pid in the temporary `name` when it starts with `prefix` and goes on
// with `<pid>-<n>.tmp` exactly, in decimal without leading zeros.
std::optional<pid_t> PidInTemporaryName(std::string_view name,
                                        std::string_view prefix);

}  // namespace dbfshort::linux_layer

#endif  // DBFSHORT_PLATFORM_LINUX_TEMPORARY_NAMES_H_
