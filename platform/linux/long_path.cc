#include "platform/linux/long_path.h"

#include <fcntl.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/fd.h"

namespace dbfshort::linux_layer {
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

}  // namespace dbfshort::linux_layer
