#ifndef DBFSHORT_PLATFORM_LINUX_COPY_DATA_H_
#define DBFSHORT_PLATFORM_LINUX_COPY_DATA_H_

#include <sys/stat.h>
#include <sys/types.h>

namespace dbfshort::linux_layer {

// The ways of copying a file's bytes, fastest first.
enum class CopyMethod {
  kClone,      // share the source's extents (a reflink)
  kCopyRange,  // copy inside the kernel
  kReadWrite,  // through one bounded buffer
};

struct DataCopyResult {
  int error = 0;  // an errno value; 0 when the bytes are all copied
  CopyMethod method = CopyMethod::kReadWrite;  // the method that copied them
};

// Copies every byte of `from`, read from its start up to its end, into `to`,
// an empty file open for writing. `table` is what fstat gave for `from`.
// Tries `fastest` first and then each slower method, moving on silently when
// the file system cannot do one; a full disk, an exceeded quota or an I/O
// error ends the copy instead. The holes of a sparse table stay holes.
DataCopyResult CopyFileData(int from, int to, const struct stat& table,
                            CopyMethod fastest);

}  // namespace dbfshort::linux_layer

#endif  // DBFSHORT_PLATFORM_LINUX_COPY_DATA_H_
