#ifndef DBFSHORT_TESTS_SUPPORT_SMB_SHARE_H_
#define DBFSHORT_TESTS_SUPPORT_SMB_SHARE_H_

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "tests/support/program_runner.h"

namespace dbfshort::testing_support {

// A guest share of an smbd of the test's own, reached through smbnetfs
// (FUSE), as a user mounts a Samba share. The server and its client run in a
// network namespace of their own, so the traffic stays on that namespace's
// 127.0.0.1 and no port is shared with anything else on the machine; the
// mount is seen from outside it. Needs root, smbd, smbclient, smbnetfs,
// unshare and ip; `path()` is empty when the share could not be had, and
// `why_not()` says why.
class SmbShare {
 public:
  SmbShare();
  ~SmbShare();
  SmbShare(const SmbShare&) = delete;
  SmbShare& operator=(const SmbShare&) = delete;

  // The share as smbnetfs shows it, where the program runs.
  const std::filesystem::path& path() const { return path_; }
  // The folder smbd serves: what the server keeps, past smbnetfs's caches.
  const std::filesystem::path& served() const { return served_; }
  const std::string& why_not() const { return why_not_; }

 private:
  void Start();
  void Stop();

  TemporaryFolder root_;
  std::filesystem::path served_;
  std::filesystem::path mount_point_;
  std::filesystem::path path_;
  pid_t servers_ = -1;  // leads the process group of smbd and smbnetfs
  std::string why_not_;
};

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_SUPPORT_SMB_SHARE_H_
