#include "tests/support/sshfs_mount.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fault_support.h"

namespace dbfshort::testing_support {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// Inside the namespace of its own, no other sshd can hold the port.
constexpr int kPort = 2222;
constexpr auto kStartLimit = std::chrono::seconds(15);

// Run in the network namespace of its own, with the keys' folder, the
// port, the folder served, the mount point and the machine's temporary
// folder: starts sshd, mounts sshfs from it (in the machine's mount
// namespace, so that the test sees the mount) and lasts as long as sshd.
constexpr char kServe[] = R"(ip link set lo up || exit 1
unshare --mount sh "$1/sshd.sh" "$1" "$5" 2>"$1/sshd.log" &
echo $! >"$1/sshd.pid.new" && mv "$1/sshd.pid.new" "$1/sshd.pid"
i=0
until ss -Hltn "sport = :$2" | grep -q .; do
  i=$((i + 1)); [ $i -le 200 ] && kill -0 $! || exit 1
  sleep 0.05
done
sshfs -F /dev/null -o "reconnect,port=$2,IdentityFile=$1/user_key" \
  -o IdentitiesOnly=yes,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null \
  -o BatchMode=yes,ConnectTimeout=5 "root@127.0.0.1:$3" "$4" \
  2>"$1/sshfs.log" || exit 1
touch "$1/mounted"
wait
)";

// sshd wants an empty /run/sshd: it gets one in a mount namespace of its
// own, over a /run of its own. That namespace holds a copy of every mount of
// the machine, which would keep another test's image or FUSE view alive
// after its unmount: those below the temporary folder ($2) go first.
constexpr char kSshd[] = R"(findmnt -rn -o TARGET | grep "^$2/" | sort -r |
  while read -r mount; do umount -l "$mount"; done
mount -t tmpfs tmpfs /run && mkdir /run/sshd &&
  exec /usr/sbin/sshd -D -e -f "$1/sshd_config"
)";

// The sftp-server of the Debian package; without it, sshd's own.
std::string SftpServer() {
  for (const char* path :
       {"/usr/lib/openssh/sftp-server", "/usr/libexec/openssh/sftp-server",
        "/usr/lib/ssh/sftp-server"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "internal-sftp";
}

// The processes whose parent is `parent`, by their name (comm).
std::vector<std::pair<pid_t, std::string>> ChildrenOf(pid_t parent) {
  std::vector<std::pair<pid_t, std::string>> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(stat_file, stat);
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string rest = stat.substr(close + 2);
    const auto space = rest.find(' ');
    if (space == std::string::npos) continue;
    if (std::atoi(rest.c_str() + space + 1) == parent) {
      children.emplace_back(pid, stat.substr(open + 1, close - open - 1));
    }
  }
  closedir(proc);
  return children;
}

bool Exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// The first line of the file at `path`, for a reason.
std::string FirstLine(const fs::path& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

}  // namespace

SshfsMount::SshfsMount(const fs::path& backing) {
  if (geteuid() != 0) {
    why_not_ = "needs root for a network namespace and a FUSE mount";
    return;
  }
  for (const char* tool :
       {"sshfs", "ssh", "ssh-keygen", "unshare", "ip", "ss", "findmnt"}) {
    const std::string look =
        "command -v " + std::string(tool) + " >/dev/null 2>&1";
    if (std::system(look.c_str()) != 0) {
      why_not_ = std::string(tool) + " is not installed";
      return;
    }
  }
  if (access("/usr/sbin/sshd", X_OK) != 0) {
    why_not_ = "sshd (openssh-server) is not installed";
    return;
  }
  Start(backing);
}

void SshfsMount::Start(const fs::path& backing) {
  const fs::path& keys = keys_.path();
  const std::string make_keys = "ssh-keygen -q -t ed25519 -N '' -f '" +
                                (keys / "host_key").string() +
                                "' && ssh-keygen -q -t ed25519 -N '' -f '" +
                                (keys / "user_key").string() + "' && cp '" +
                                (keys / "user_key.pub").string() + "' '" +
                                (keys / "authorized_keys").string() + "'";
  if (std::system(make_keys.c_str()) != 0) {
    why_not_ = "ssh-keygen could not make the keys";
    return;
  }
  WriteFile(keys / "sshd_config",
            "ListenAddress 127.0.0.1\n"
            "Port " +
                std::to_string(kPort) +
                "\n"
                "HostKey " +
                (keys / "host_key").string() +
                "\n"
                "AuthorizedKeysFile " +
                (keys / "authorized_keys").string() +
                "\n"
                "PermitRootLogin prohibit-password\n"
                "PasswordAuthentication no\n"
                "KbdInteractiveAuthentication no\n"
                "UsePAM no\n"
                "StrictModes no\n"
                "PidFile none\n"
                "Subsystem sftp " +
                SftpServer() + "\n");
  WriteFile(keys / "serve.sh", kServe);
  WriteFile(keys / "sshd.sh", kSshd);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  holder_ = StartProgram(
      {"unshare", "--net", "sh", keys / "serve.sh", keys, std::to_string(kPort),
       backing, path(), fs::temp_directory_path()},
      {}, null_fd, null_fd);
  close(null_fd);
  if (holder_ < 0) {
    why_not_ = "cannot start unshare";
    return;
  }
  const auto deadline = steady_clock::now() + kStartLimit;
  while (!Exists(keys / "mounted")) {
    int status;
    if (waitpid(holder_, &status, WNOHANG) == holder_ ||
        steady_clock::now() > deadline) {
      if (waitpid(holder_, &status, WNOHANG) == 0) kill(holder_, SIGKILL);
      why_not_ = "sshd or sshfs did not start: sshd said '" +
                 FirstLine(keys / "sshd.log") + "', sshfs said '" +
                 FirstLine(keys / "sshfs.log") + "'";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  sshd_ = std::atoi(FirstLine(keys / "sshd.pid").c_str());
  mounted_ = why_not_.empty();
}

int SshfsMount::DropConnections(Drop drop) {
  if (sshd_ <= 0) return 0;
  int killed = 0;
  for (const auto& [connection, name] : ChildrenOf(sshd_)) {
    if (drop == Drop::kConnection) {
      killed += kill(connection, SIGKILL) == 0;
      continue;
    }
    for (const auto& [child, child_name] : ChildrenOf(connection)) {
      if (child_name == "sftp-server") killed += kill(child, SIGKILL) == 0;
    }
  }
  return killed;
}

SshfsMount::~SshfsMount() {
  // sshfs ends with its mount; the server's side of its connection, and
  // the server, are ended by their ids.
  if (mounted_) umount2(path().c_str(), MNT_DETACH);
  DropConnections(Drop::kConnection);
  if (sshd_ > 0) kill(sshd_, SIGTERM);
  if (holder_ <= 0) return;
  const auto deadline = steady_clock::now() + std::chrono::seconds(5);
  int status;
  while (waitpid(holder_, &status, WNOHANG) == 0) {
    if (steady_clock::now() > deadline) {
      kill(holder_, SIGKILL);
      waitpid(holder_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace dbfshort::testing_support
