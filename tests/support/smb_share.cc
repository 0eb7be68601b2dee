#include "tests/support/smb_share.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/program_runner.h"

namespace dbfshort::testing_support {
namespace fs = std::filesystem;

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How long the server and its mount may take to come up, and to go.
constexpr milliseconds kStartLimit{20000};
constexpr milliseconds kStopLimit{5000};

// Kills every process started with `word` in its command line: the helpers
// smbd starts on demand (samba-dcerpcd and its workers) leave its process
// group, and would outlive the share.
void KillEveryProcessNaming(const std::string& word) {
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator("/proc", error)) {
    const std::string pid_text = entry.path().filename().string();
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // Read by hand: a process that ends meanwhile fails the read (ESRCH),
    // which a stream's buffer throws for.
    std::string command_line;
    const int fd =
        open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
      command_line.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    if (command_line.find(word) != std::string::npos) {
      kill(static_cast<pid_t>(std::stol(pid_text)), SIGKILL);
    }
  }
}

bool Installed(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Waits at most `limit` for the child `pid` to end, leaving it to be reaped
// (so its pid, and its process group, are not taken meanwhile); true when
// it ended.
bool Ended(pid_t pid, milliseconds limit) {
  const auto end = steady_clock::now() + limit;
  do {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info,
               WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == pid) {
      return true;
    }
    std::this_thread::sleep_for(milliseconds(20));
  } while (steady_clock::now() < end);
  return false;
}

std::string Tail(const fs::path& log) {
  std::error_code missing;
  if (!fs::exists(log, missing)) return "";
  const std::string text = ReadFile(log);
  return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

}  // namespace

SmbShare::SmbShare() {
  if (geteuid() != 0) {
    why_not_ = "needs root for a network namespace and a FUSE mount";
    return;
  }
  for (const char* tool : {"smbd", "smbclient", "smbnetfs", "unshare", "ip"}) {
    if (!Installed(tool)) {
      why_not_ = std::string(tool) + " is not installed";
      return;
    }
  }
  Start();
  if (path_.empty()) Stop();
}

SmbShare::~SmbShare() { Stop(); }

void SmbShare::Start() {
  const fs::path root = root_.path();
  served_ = root / "served";
  mount_point_ = root / "mount";
  const fs::path home = root / "home";
  for (const char* folder : {"served", "mount", "state", "private", "lock",
                             "cache", "pid", "ncalrpc", "home/.smb"}) {
    fs::create_directories(root / folder);
  }
  // Every folder smbd keeps anything in is the test's own.
  WriteFile(root / "smb.conf",
            "[global]\n"
            "server role = standalone server\n"
            "interfaces = lo\n"
            "bind interfaces only = yes\n"
            "smb ports = 445\n"
            "disable netbios = yes\n"
            "lock directory = " +
                (root / "lock").string() +
                "\n"
                "state directory = " +
                (root / "state").string() +
                "\n"
                "cache directory = " +
                (root / "cache").string() +
                "\n"
                "pid directory = " +
                (root / "pid").string() +
                "\n"
                "private dir = " +
                (root / "private").string() +
                "\n"
                "ncalrpc dir = " +
                (root / "ncalrpc").string() +
                "\n"
                "log file = " +
                (root / "smbd.log").string() +
                "\n"
                "map to guest = Bad User\n"
                "load printers = no\n"
                "printing = bsd\n"
                "printcap name = /dev/null\n"
                "disable spoolss = yes\n"
                "[share]\n"
                "path = " +
                served_.string() +
                "\n"
                "read only = no\n"
                "guest ok = yes\n"
                "force user = root\n");
  // smbnetfs reads its settings from $HOME/.smb, and takes its guest login
  // only from a file no one else can read.
  WriteFile(home / ".smb/smb.conf", "[global]\n");
  WriteFile(home / ".smb/smbnetfs.conf", "auth \"guest\" \"\"\n");
  fs::permissions(home / ".smb/smbnetfs.conf",
                  fs::perms::owner_read | fs::perms::owner_write);
  // smbnetfs starts only once smbd answers; every wait is bounded.
  WriteFile(root / "servers.sh",
            "set -u\n"
            "ip link set lo up || exit 1\n"
            "smbd --foreground --no-process-group --debug-stdout -s '" +
                (root / "smb.conf").string() +
                "' &\n"
                "for i in $(seq 100); do\n"
                "  smbclient -N -L 127.0.0.1 >/dev/null 2>&1 && break\n"
                "  sleep 0.1\n"
                "done\n"
                "HOME='" +
                home.string() + "' smbnetfs '" + mount_point_.string() +
                "' -f -o smb_query_browsers=false &\n"
                "wait\n");
  const int log = open((root / "servers.log").c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // setsid: the servers and all they start form one process group, ended
  // together.
  servers_ = StartProgram({"setsid", "unshare", "--net", "--", "sh",
                           (root / "servers.sh").string()},
                          root, log, log);
  close(log);
  if (servers_ < 0) {
    why_not_ = "cannot start smbd";
    return;
  }
  const fs::path share = mount_point_ / "127.0.0.1" / "share";
  const auto end = steady_clock::now() + kStartLimit;
  while (steady_clock::now() < end) {
    struct stat status;
    if (stat(share.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      path_ = share;
      return;
    }
    if (Ended(servers_, milliseconds(0))) break;
    std::this_thread::sleep_for(milliseconds(100));
  }
  why_not_ = "smbd and smbnetfs did not serve the share: " +
             Tail(root / "servers.log");
}

void SmbShare::Stop() {
  // The mount first, so that nothing waits on a server that is gone.
  umount2(mount_point_.c_str(), MNT_DETACH);
  if (servers_ > 0) {
    kill(-servers_, SIGTERM);
    Ended(servers_, kStopLimit);
    // Whatever is left of the group (smbd's children may outlive their
    // leader for a moment) ends before the leader is reaped.
    kill(-servers_, SIGKILL);
    int status;
    waitpid(servers_, &status, 0);
    servers_ = -1;
    KillEveryProcessNaming((root_.path() / "smb.conf").string());
  }
}

}  // namespace dbfshort::testing_support
