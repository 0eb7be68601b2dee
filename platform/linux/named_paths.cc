#include "platform/linux/named_paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/linux/fd.h"
#include "platform/linux/long_path.h"
#include "platform/path_text.h"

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

PathEntry LookUpPath(int start, const std::string& path,
                     const std::string& shown) {
  // The folder part opened first, so that the look takes a path of any
  // length.
  const auto [folder_part, name_part] =
      SplitFolderAndName(path, PathStyle::kPosix);
  const std::string name(name_part);
  UniqueFd folder;
  if (!folder_part.empty()) {
    folder.Reset(
        OpenLongPath(start, folder_part, O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  struct stat status;
  if ((!folder_part.empty() && !folder) ||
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
