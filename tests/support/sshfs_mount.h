#ifndef DBFSHORT_TESTS_SUPPORT_SSHFS_MOUNT_H_
#define DBFSHORT_TESTS_SUPPORT_SSHFS_MOUNT_H_

// A real network file system for one test: an sshd of the test's own on
// 127.0.0.1, inside a private network namespace (so that no port is shared
// with anything else on the machine), and sshfs mounted from it with
// `-o reconnect`, as users keep datasets on a server. Needs root, sshd and
// sshfs; `mounted()` says whether it worked and `why_not()` why not.

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "tests/support/program_runner.h"

namespace dbfshort::testing_support {

class SshfsMount {
 public:
  // Serves `backing`, a folder of the temporary folder (not a mount below
  // it: the server's own mount namespace has none), through the mount.
  explicit SshfsMount(const std::filesystem::path& backing);
  ~SshfsMount();
  SshfsMount(const SshfsMount&) = delete;
  SshfsMount& operator=(const SshfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return mount_point_.path(); }

  // What the server loses when a connection is dropped.
  enum class Drop {
    kSftpServer,  // the sftp-server that serves the mount is killed
    kConnection,  // the sshd process of the connection is killed
  };
  // Kills the server's side of every connection as `drop` says; sshfs
  // connects again at its next request. Gives how many processes it killed
  // (none when no connection is up).
  int DropConnections(Drop drop);

 private:
  void Start(const std::filesystem::path& backing);

  TemporaryFolder keys_;  // the server's and the client's, and the config
  TemporaryFolder mount_point_;
  pid_t holder_ = -1;  // the shell that holds the network namespace
  pid_t sshd_ = -1;    // the listening sshd
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_SUPPORT_SSHFS_MOUNT_H_
