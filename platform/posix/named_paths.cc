#include "platform/posix/named_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace dbfshort {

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

PathEntry LookUpPath(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    // Nothing there, a dangling link or a loop of links. A path too long to
    // look at is a failure of its own, not a missing one.
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return {};
    throw FileSystemError("check", path, std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) return {PathKind::kFolder, ""};
  if (!S_ISREG(status.st_mode)) return {PathKind::kOther, ""};
  const std::size_t slash = path.rfind('/');
  return {PathKind::kFile,
          slash == std::string::npos ? path : path.substr(slash + 1)};
}

}  // namespace dbfshort
