#ifndef DBFSHORT_PLATFORM_LINUX_LONG_PATH_H_
#define DBFSHORT_PLATFORM_LINUX_LONG_PATH_H_

#include <string_view>

namespace dbfshort::linux_layer {

// Opens `path`, relative to the folder `start` (AT_FDCWD for the current
// directory) or absolute, with `flags`, following links as the kernel
// would, whatever its length: the kernel takes a path of up to 4,096 bytes,
// so a longer one is opened a run of pieces at a time. Gives the descriptor,
// or -1 with errno set.
int OpenLongPath(int start, std::string_view path, int flags);

}  // namespace dbfshort::linux_layer

#endif  // DBFSHORT_PLATFORM_LINUX_LONG_PATH_H_
