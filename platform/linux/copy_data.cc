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
#include <cstring>
#include <memory>

#include "platform/linux/system_failure.h"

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
// method gets its turn. A reflink shares what the table holds at that
// instant, so the copy's size tells what it took.
Step Clone(int from, int to, off_t& copied, int& error) {
  if (ioctl(to, FICLONE, from) != 0) {
    error = errno;
    return IsRealError(error) ? Step::kFailed : Step::kFallBack;
  }
  struct stat made;
  if (fstat(to, &made) != 0) {
    error = errno;
    return Step::kFailed;
  }
  copied = made.st_size;
  return Step::kDone;
}

// Copies inside the kernel from where both files stand; what it leaves (a
// file system that reports nothing to copy, or an end before the table's
// size) is left to reads, which go on from there.
Step CopyRange(int from, int to, off_t size, off_t& copied, int& error) {
  for (;;) {
    // As much as the kernel moves in one call; it stops at the end.
    const ssize_t n =
        copy_file_range(from, nullptr, to, nullptr, SSIZE_MAX >> 1, 0);
    if (n > 0) {
      copied += n;
      continue;
    }
    // Some file systems (/proc, some FUSE ones) report nothing to copy for
    // a file that does hold bytes, and a FUSE one may end a read early:
    // reading finds out.
    if (n == 0) return copied == size ? Step::kDone : Step::kFallBack;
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

// Reads `from` to its end, from where it stands, and writes what it reads.
int ReadWrite(int from, int to, off_t size, off_t& copied) {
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
    copied += n;
  }
}

// A table whose blocks hold less than its size has holes (or, where a file
// system packs its data, none: the walk over its data then finds it all).
bool FewerBlocksThanItsSize(const struct stat& table) {
  return table.st_size > 0 && table.st_blocks * 512 < table.st_size;
}

// One with more blocks than its size (room reserved past its end) may have
// holes too, which only a look for the first one tells.
bool LooksSparse(int table_fd, const struct stat& table) {
  if (FewerBlocksThanItsSize(table)) return true;
  if (table.st_size <= 0 || table.st_blocks * 512 == table.st_size) {
    return false;
  }
  const off_t position = lseek(table_fd, 0, SEEK_CUR);
  if (position < 0) return false;
  const off_t hole = lseek(table_fd, 0, SEEK_HOLE);
  // The copy goes on from where the table was.
  if (lseek(table_fd, position, SEEK_SET) != position) return false;
  return hole >= 0 && hole < table.st_size;
}

// Holes are left where a whole block of this size reads as zeros.
constexpr std::size_t kZeroBlock = 4096;

bool AllZeros(const char* data, std::size_t size) {
  return size == 0 ||
         (data[0] == '\0' && std::memcmp(data, data + 1, size - 1) == 0);
}

// Writes the `size` bytes that go at `at`; with `leave_zeros`, blocks of
// zeros are passed over, to stay holes once the copy's size is set.
int WriteAt(int fd, const char* data, std::size_t size, off_t at,
            bool leave_zeros) {
  std::size_t done = 0;
  while (done < size) {
    std::size_t end = done;
    while (end < size) {
      const std::size_t block = std::min(kZeroBlock, size - end);
      if (leave_zeros && AllZeros(data + end, block)) break;
      end += block;
    }
    if (end > done) {
      if (lseek(fd, at + static_cast<off_t>(done), SEEK_SET) < 0) return errno;
      if (const int error = WriteAll(fd, data + done, end - done)) {
        return error;
      }
      done = end;
    } else {
      done += std::min(kZeroBlock, size - done);
    }
  }
  return 0;
}

// Copies the `length` bytes at `at` in `from` to the same place in `to`, by
// `method`, which becomes read/write where the kernel cannot copy them.
// Gives an errno value, kCopyEndedShort where the table ends sooner, or 0.
int CopyPiece(int from, int to, off_t at, off_t length, CopyMethod& method,
              bool leave_zeros, std::unique_ptr<char[]>& buffer) {
  while (length > 0) {
    const auto most =
        static_cast<std::size_t>(std::min<off_t>(length, SSIZE_MAX >> 1));
    if (method == CopyMethod::kCopyRange && !leave_zeros) {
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
      // Nothing copied before the piece's end, or a file system that
      // reports nothing for bytes it holds: reads tell, as they do where
      // the kernel cannot copy at all.
      method = CopyMethod::kReadWrite;
      continue;
    }
    method = CopyMethod::kReadWrite;
    if (!buffer) buffer.reset(new char[kBufferSize]);
    const ssize_t n =
        pread(from, buffer.get(), std::min(most, kBufferSize), at);
    // The table held these bytes when it was looked at.
    if (n == 0) return kCopyEndedShort;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (const int error = WriteAt(to, buffer.get(), static_cast<std::size_t>(n),
                                  at, leave_zeros)) {
      return error;
    }
    at += n;
    length -= n;
  }
  return 0;
}

// Copies the pieces of `from` that hold data, up to `size`, and leaves its
// holes as holes, so that the copy takes the room and the time of its
// data; `to` ends `size` long. Where the walk finds no hole in a table
// whose blocks say it has some (a FUSE view reports it all as data), the
// blocks of zeros it reads are left as holes instead.
Step CopySparse(int from, int to, const struct stat& table, CopyMethod& method,
                off_t& copied, int& error) {
  const off_t size = table.st_size;
  std::unique_ptr<char[]> buffer;
  for (off_t at = 0; at < size;) {
    off_t data = lseek(from, at, SEEK_DATA);
    off_t hole = data;
    if (data < 0) {
      if (errno == ENXIO) break;  // a hole up to the end
      error = errno;
      // A file system that cannot seek to data says so at once: its table
      // is one piece.
      if (at != 0 || !MeansNotSupported(error)) return Step::kFailed;
      data = 0;
      hole = size;
    } else if ((hole = lseek(from, data, SEEK_HOLE)) < 0) {
      error = errno;
      return Step::kFailed;
    }
    // A file system that answers out of order gets the rest copied whole,
    // never a walk that does not move on.
    if (data < at || hole <= data) {
      data = at;
      hole = size;
    }
    if (data >= size) break;  // it grew: the look after the copy tells
    hole = std::min(hole, size);
    const bool leave_zeros =
        data == 0 && hole == size && FewerBlocksThanItsSize(table);
    if ((error = CopyPiece(from, to, data, hole - data, method, leave_zeros,
                           buffer))) {
      return Step::kFailed;
    }
    at = hole;
  }
  if (ftruncate(to, size) != 0) {
    error = errno;
    return Step::kFailed;
  }
  copied = size;
  return Step::kDone;
}

// Copies by the fastest method that serves; `copied` counts the bytes the
// copy took.
DataCopyResult CopyBytes(int from, int to, const struct stat& table,
                         CopyMethod fastest, off_t& copied) {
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
    if (settled(Clone(from, to, copied, result.error), CopyMethod::kClone)) {
      return result;
    }
    fastest = CopyMethod::kCopyRange;
  }
  // copy_file_range, and reads, fill holes: only a walk over the data keeps
  // them.
  if (LooksSparse(from, table)) {
    CopyMethod method = fastest;
    CopySparse(from, to, table, method, copied, result.error);
    result.method = method;
    return result;
  }
  if (size > 0 && fastest == CopyMethod::kCopyRange &&
      settled(CopyRange(from, to, size, copied, result.error),
              CopyMethod::kCopyRange)) {
    return result;
  }
  result.method = CopyMethod::kReadWrite;
  result.error = ReadWrite(from, to, size, copied);
  return result;
}

}  // namespace

DataCopyResult CopyFileData(int from, int to, const struct stat& table,
                            CopyMethod fastest) {
  off_t copied = 0;
  DataCopyResult result = CopyBytes(from, to, table, fastest, copied);
  if (result.error != 0) return result;
  // A read that ends early (a FUSE file system on a lost connection) looks
  // like the table's end: only its size as opened tells the copy is whole,
  // and only a look after the copy that it did not change meanwhile.
  struct stat after;
  if (copied < table.st_size) {
    result.error = kCopyEndedShort;
  } else if (fstat(from, &after) != 0) {
    result.error = errno;
  } else if (copied != table.st_size || after.st_size != table.st_size) {
    result.error = kTableSizeChanged;
  }
  return result;
}

}  // namespace dbfshort::linux_layer
