#include "platform/linux/temporary_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstddef>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/linux/system_failure.h"

namespace dbfshort::linux_layer {
namespace {

constexpr char kTemporaryStart[] = ".dbfshort-";
constexpr char kTemporaryEnd[] = ".tmp";
constexpr std::size_t kMostHostBytes = 32;
constexpr std::size_t kBootIdDigits = 32;

// The kernel's id of this boot, as hex digits; empty when it cannot be
// read.
std::string BootId() {
  std::ifstream file("/proc/sys/kernel/random/boot_id");
  std::string text;
  std::getline(file, text);
  std::string digits;
  for (const char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
      digits += c;
    } else if (c != '-') {
      return "";
    }
  }
  return digits.size() == kBootIdDigits ? digits : "";
}

// The pid namespace of this process, by the inode that names it in this
// boot; nothing when it cannot be read.
std::optional<ino_t> PidNamespace() {
  struct stat status;
  if (stat("/proc/self/ns/pid", &status) != 0) return std::nullopt;
  return status.st_ino;
}

std::string HostName() {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return "";
  return host;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// `text` as a decimal number without leading zeros.
template <typename Number>
std::optional<Number> Decimal(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
  }
  Number number{};
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

// Whether no process has the pid `pid` (in this pid namespace).
bool NoProcessHas(pid_t pid) {
  return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

// Whether `guard` proves that no table of the run reaches the entry `name`
// of `folder`: a look that fails proves nothing.
bool NoTableReaches(LinkGuard& guard, const OpenFolder& folder,
                    const std::string& name) {
  try {
    return !guard.WhyKept(folder, name);
  } catch (const FileSystemError&) {
    return false;
  } catch (const SystemFailure&) {
    return false;
  }
}

}  // namespace

std::string HostInTemporaryName(std::string_view host) {
  std::string kept;
  for (const char c : host.substr(0, kMostHostBytes)) {
    const bool plain =
        IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    kept += plain ? c : '_';
  }
  return kept.empty() ? "_" : kept;
}

std::optional<pid_t> PidInTemporaryName(std::string_view name,
                                        std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(kTemporaryEnd)) {
    return std::nullopt;
  }
  std::string_view rest = name.substr(prefix.size());
  rest.remove_suffix(sizeof kTemporaryEnd - 1);
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos ||
      !Decimal<unsigned>(rest.substr(dash + 1))) {
    return std::nullopt;
  }
  const std::optional<pid_t> pid = Decimal<pid_t>(rest.substr(0, dash));
  if (!pid || *pid <= 0) return std::nullopt;
  return pid;
}

TemporaryNames::TemporaryNames() {
  const std::string boot = BootId();
  const std::optional<ino_t> pid_namespace = PidNamespace();
  knows_its_host_ = !boot.empty() && pid_namespace.has_value();
  own_prefix_ = std::string(kTemporaryStart) + HostInTemporaryName(HostName()) +
                '-' + (boot.empty() ? "0" : boot) + '-' +
                std::to_string(pid_namespace.value_or(0)) + '-';
}

std::string TemporaryNames::Next() {
  return own_prefix_ + std::to_string(getpid()) + '-' +
         std::to_string(next_++) + kTemporaryEnd;
}

void TemporaryNames::RemoveEndedRunsIn(const OpenFolder& folder,
                                       LinkGuard& guard) {
  if (!knows_its_host_ ||
      !cleaned_.emplace(folder.device, folder.inode).second) {
    return;
  }
  const int fd =
      openat(folder.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return;
  }
  std::vector<std::pair<std::string, pid_t>> found;
  while (const dirent* entry = readdir(listing)) {
    if (const std::optional<pid_t> pid =
            PidInTemporaryName(entry->d_name, own_prefix_)) {
      found.emplace_back(entry->d_name, *pid);
    }
  }
  // Closed before the guard looks, which takes descriptors of its own.
  closedir(listing);
  // Only what this run can prove goes; whatever fails keeps its file. The
  // file is seen to stand before its process is found gone, so it is no
  // later run's that took the same pid, unless such a run started and made
  // a file of this very name in the instant between the look and the
  // delete: it would then fail to place that copy, and report it.
  const int at = folder.fd.get();
  for (const auto& [name, pid] : found) {
    struct stat status;
    if (pid != getpid() &&
        fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_nlink <= 1 && NoProcessHas(pid) &&
        NoTableReaches(guard, folder, name)) {
      unlinkat(at, name.c_str(), 0);
    }
  }
}

}  // namespace dbfshort::linux_layer
