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
  // An errno value, or kCopyEndedShort or kTableSizeChanged; 0 when the
  // copy is whole.
  int error = 0;
  CopyMethod method = CopyMethod::kReadWrite;  // the method that copied them
};

// Copies every byte of `from`, read from its start up to its end, into `to`,
// an empty file open for writing. `table` is what fstat gave for `from` when
// it was opened: the copy is whole only when it took that many bytes and
// the table still has that size once it is done. Tries `fastest` first and
// then each slower method, moving on silently when the file system cannot
// do one; a full disk, an exceeded quota or an I/O error ends the copy
// instead. The holes of a sparse table stay holes, and so do its blocks of
// zeros where the file system shows no holes but its blocks say it has some.
DataCopyResult CopyFileData(int from, int to, const struct stat& table,
                            CopyMethod fastest);

}  // namespace dbfshort::linux_layer

#endif  // DBFSHORT_PLATFORM_LINUX_COPY_DATA_H_
