// The bytes of one copy, by the fastest way the file system offers; the
// order and the reasons to move on follow GNU cp's clone-then-copy.

#include "platform/linux/copy_data.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <limits>
#include <memory>

namespace dbfshort::linux_layer {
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

// A table whose blocks hold less than its size has holes (or, where a file
// system packs its data, none: the walk over its data then finds it all).
// One with more blocks than its size (room reserved past its end) may have
// holes too, which only a look for the first one tells.
bool LooksSparse(int table_fd, const struct stat& table) {
  if (table.st_size <= 0) return false;
  if (table.st_blocks * 512 < table.st_size) return true;
  if (table.st_blocks * 512 == table.st_size) return false;
  const off_t position = lseek(table_fd, 0, SEEK_CUR);
  if (position < 0) return false;
  const off_t hole = lseek(table_fd, 0, SEEK_HOLE);
  // The copy goes on from where the table was.
  if (lseek(table_fd, position, SEEK_SET) != position) return false;
  return hole >= 0 && hole < table.st_size;
}

// Copies the `length` bytes at `at` in `from` to the same place in `to`, by
// `method`, which becomes read/write where the kernel cannot copy them.
// Stops early where the table ends sooner (it shrank); gives an errno value
// or 0.
int CopyPiece(int from, int to, off_t at, off_t length, CopyMethod& method,
              std::unique_ptr<char[]>& buffer) {
  while (length > 0) {
    const auto most =
        static_cast<std::size_t>(std::min<off_t>(length, SSIZE_MAX >> 1));
    if (method == CopyMethod::kCopyRange) {
      off_t in = at;
      off_t out = at;
      const ssize_t n = copy_file_range(from, &in, to, &out, most, 0);
      if (n > 0) {
        at += n;
        length -= n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (IsRealError(errno) || !MeansNotSupported(errno))) {
        return errno;
      }
      // Nothing copied is the end, or a file system that reports nothing
      // for bytes it holds: reads tell, as they do where the kernel cannot
      // copy at all.
      method = CopyMethod::kReadWrite;
      continue;
    }
    if (!buffer) buffer.reset(new char[kBufferSize]);
    const ssize_t n =
        pread(from, buffer.get(), std::min(most, kBufferSize), at);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (lseek(to, at, SEEK_SET) < 0) return errno;
    if (const int error =
            WriteAll(to, buffer.get(), static_cast<std::size_t>(n))) {
      return error;
    }
    at += n;
    length -= n;
  }
  return 0;
}

// Copies the pieces of `from` that hold data and leaves its holes as holes,
// so that the copy takes the room and the time of its data; `to` ends as
// long as the table.
Step CopySparse(int from, int to, CopyMethod& method, int& error) {
  std::unique_ptr<char[]> buffer;
  for (off_t at = 0;;) {
    off_t data = lseek(from, at, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // a hole up to the end
      error = errno;
      // A file system that cannot seek to data says so at once, and its
      // table is copied whole.
      return at == 0 && MeansNotSupported(error) ? Step::kFallBack
                                                 : Step::kFailed;
    }
    off_t hole = lseek(from, data, SEEK_HOLE);
    if (hole < 0) {
      error = errno;
      return Step::kFailed;
    }
    // A file system that answers out of order gets the rest copied whole,
    // never a walk that does not move on.
    if (data < at || hole <= data) {
      data = at;
      hole = std::numeric_limits<off_t>::max();
    }
    if ((error = CopyPiece(from, to, data, hole - data, method, buffer))) {
      return Step::kFailed;
    }
    at = hole;
  }
  const off_t end = lseek(from, 0, SEEK_END);
  if (end < 0 || ftruncate(to, end) != 0) {
    error = errno;
    return Step::kFailed;
  }
  return Step::kDone;
}

}  // namespace

DataCopyResult CopyFileData(int from, int to, const struct stat& table,
                            CopyMethod fastest) {
  const off_t size = table.st_size;
  DataCopyResult result;
  // Whether `step`, taken by `method`, settled the copy; else the next
  // method gets its turn.
  const auto settled = [&result](Step step, CopyMethod method) {
    if (step == Step::kDone) result.method = method;
    if (step != Step::kFallBack) return true;
    result.error = 0;
    return false;
  };
  // An empty file has nothing to share or move; one read says so.
  if (size > 0 && fastest == CopyMethod::kClone) {
    if (settled(Clone(from, to, result.error), CopyMethod::kClone)) {
      return result;
    }
    fastest = CopyMethod::kCopyRange;
  }
  // copy_file_range, and reads, fill holes: only a walk over the data keeps
  // them.
  if (LooksSparse(from, table)) {
    CopyMethod method = fastest;
    const Step step = CopySparse(from, to, method, result.error);
    if (settled(step, method)) return result;
  }
  if (size > 0 && fastest == CopyMethod::kCopyRange &&
      settled(CopyRange(from, to, result.error), CopyMethod::kCopyRange)) {
    return result;
  }
  result.method = CopyMethod::kReadWrite;
  result.error = ReadWrite(from, to, size);
  return result;
}

}  // namespace dbfshort::linux_layer
