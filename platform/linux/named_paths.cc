#include "platform/linux/named_paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/linux/fd.h"

namespace dbfshort::linux_layer {

std::string AbsolutePathName(const std::string& current_directory,
                             const std::string& path) {
  const std::string joined =
      path.starts_with('/') ? path : current_directory + '/' + path;
  std::string tidy;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string_view piece =
        std::string_view(joined).substr(start, end - start);
    if (!piece.empty() && piece != ".") {
      tidy += '/';
      tidy += piece;
    }
    start = end + 1;
  }
  return tidy.empty() ? "/" : tidy;
}

namespace {

// Well under the kernel's 4,096 bytes, so that a run of pieces cut at a
// separator below it always fits.
constexpr std::size_t kMostOpenedAtOnce = 2048;

}  // namespace

int OpenLongPath(int start, std::string_view path, int flags) {
  UniqueFd here;
  int at = start;
  if (path.size() > kMostOpenedAtOnce && path.starts_with('/')) {
    here.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!here) return -1;
    at = here.get();
  }
  for (;;) {
    while (at != start && path.starts_with('/')) path.remove_prefix(1);
    if (path.size() <= kMostOpenedAtOnce) break;
    std::size_t cut = path.rfind('/', kMostOpenedAtOnce);
    // A single piece that long: the kernel says what is wrong with it.
    if (cut == std::string_view::npos || cut == 0) break;
    UniqueFd next(openat(at, std::string(path.substr(0, cut)).c_str(),
                         O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!next) return -1;
    here = std::move(next);
    at = here.get();
    path.remove_prefix(cut);
  }
  return openat(at, path.empty() ? "." : std::string(path).c_str(), flags);
}

PathEntry LookUpPath(int start, const std::string& path,
                     const std::string& shown) {
  // The folder part opened first, so that the look takes a path of any
  // length.
  const std::size_t slash = path.rfind('/');
  UniqueFd folder;
  std::string name = path;
  if (slash != std::string::npos) {
    name = path.substr(slash + 1);
    folder.Reset(OpenLongPath(start, slash == 0 ? "/" : path.substr(0, slash),
                              O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  struct stat status;
  if ((slash != std::string::npos && !folder) ||
      fstatat(folder ? folder.get() : start, name.empty() ? "." : name.c_str(),
              &status, 0) != 0) {
    // Nothing there, a dangling link or a loop of links. A path too long to
    // look at is a failure of its own, not a missing one.
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return {};
    throw FileSystemError("check", shown, std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) return {PathKind::kFolder, ""};
  if (!S_ISREG(status.st_mode)) return {PathKind::kOther, ""};
  return {PathKind::kFile, name};
}

}  // namespace dbfshort::linux_layer
