// The bytes of one copy, by the fastest way the file system offers; the
// order and the reasons to move on follow GNU cp's clone-then-copy.

#include "platform/posix/copy_data.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <memory>

namespace dbfshort {
namespace {

// Large enough to keep the calls few, small enough to keep a 1 GiB copy's
// memory far below what the table weighs.
constexpr std::size_t kBufferSize = 128 * 1024;

// Failures that tell of the disk rather than of the method: a slower method
// would meet them too, so they end the copy.
bool IsRealError(int error) {
  return error == ENOSPC || error == EDQUOT || error == EIO;
}

// The errors by which a file system, or a sandbox forbidding the call, says
// it cannot do it at all (ENOENT comes from some network shares).
bool MeansNotSupported(int error) {
  return error == ENOSYS || error == ENOTTY || error == EOPNOTSUPP ||
         error == ENOTSUP || error == EINVAL || error == EBADF ||
         error == EXDEV || error == ETXTBSY || error == EPERM ||
         error == ENOENT;
}

enum class Step { kDone, kFallBack, kFailed };

// Whatever else stops a reflink leaves the copy untouched, so the next
// method gets its turn.
Step Clone(int from, int to, int& error) {
  if (ioctl(to, FICLONE, from) == 0) return Step::kDone;
  error = errno;
  return IsRealError(error) ? Step::kFailed : Step::kFallBack;
}

Step CopyRange(int from, int to, int& error) {
  off_t copied = 0;
  for (;;) {
    // As much as the kernel moves in one call; it stops at the end.
    const ssize_t n =
        copy_file_range(from, nullptr, to, nullptr, SSIZE_MAX >> 1, 0);
    if (n > 0) {
      copied += n;
      continue;
    }
    if (n == 0) {
      // Some file systems (/proc, some FUSE ones) report nothing to copy for
      // a file that does hold bytes; reading them finds out.
      return copied == 0 ? Step::kFallBack : Step::kDone;
    }
    if (errno == EINTR) continue;
    error = errno;
    if (copied == 0 && !IsRealError(error) && MeansNotSupported(error)) {
      return Step::kFallBack;
    }
    return Step::kFailed;
  }
}

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A file system that takes nothing and says nothing would loop forever.
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int ReadWrite(int from, int to, off_t size) {
  // A small table needs no more than its own size (and a byte to see its
  // end): a fresh buffer of the full size would cost a mapping per copy.
  const std::size_t capacity =
      size >= 0 && static_cast<std::size_t>(size) < kBufferSize
          ? static_cast<std::size_t>(size) + 1
          : kBufferSize;
  const std::unique_ptr<char[]> buffer(new char[capacity]);
  for (;;) {
    const ssize_t n = read(from, buffer.get(), capacity);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (const int error =
            WriteAll(to, buffer.get(), static_cast<std::size_t>(n))) {
      return error;
    }
  }
}

}  // namespace

DataCopyResult CopyFileData(int from, int to, off_t size, CopyMethod fastest) {
  DataCopyResult result;
  // An empty file has nothing to share or move; one read says so.
  if (size > 0 && fastest == CopyMethod::kClone) {
    switch (Clone(from, to, result.error)) {
      case Step::kDone:
        result.method = CopyMethod::kClone;
        return result;
      case Step::kFailed:
        return result;
      case Step::kFallBack:
        result.error = 0;
        fastest = CopyMethod::kCopyRange;
        break;
    }
  }
  if (size > 0 && fastest == CopyMethod::kCopyRange) {
    switch (CopyRange(from, to, result.error)) {
      case Step::kDone:
        result.method = CopyMethod::kCopyRange;
        return result;
      case Step::kFailed:
        return result;
      case Step::kFallBack:
        result.error = 0;
        break;
    }
  }
  result.method = CopyMethod::kReadWrite;
  result.error = ReadWrite(from, to, size);
  return result;
}

}  // namespace dbfshort
