#ifndef DBFSHORT_PLATFORM_LINUX_READ_AHEAD_H_
#define DBFSHORT_PLATFORM_LINUX_READ_AHEAD_H_

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/linux/fd.h"

namespace dbfshort::linux_layer {

// Asks the kernel to read tables into memory ahead of their copies, from a
// thread of its own, so that the disk reads the next table while the copy
// before it is written. The ask (posix_fadvise WILLNEED) takes its time in
// whoever makes it, finding room for the pages and sending the reads, which
// on the copies' own thread would only move the wait. Asks are hints: one
// that cannot be made is dropped. One thread at most, started at the first
// ask; at most kMostWaiting asks wait.
//
// The ask may block without end (a FUSE file system whose reads do not
// answer, its read-ahead window past its requests in flight), so the run
// never waits for it: each ask reads through a descriptor of its own, the
// thread shares its state with no owner, and one still asking when its
// owner goes is left to end on its own, or with the process.
class ReadAhead {
 public:
  static constexpr std::size_t kMostWaiting = 4;
  // The descriptors of its own it holds at most: the asks waiting, and the
  // one being made (or left blocked by an owner gone before).
  static constexpr std::size_t kMostDescriptorsHeld = kMostWaiting + 1;

  ReadAhead();
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Asks for the first `length` bytes of the file open at `fd`, which the
  // caller may close whenever it likes.
  void Ask(int fd, off_t length);
  // Drops what is asked of `fd` and not yet sent; returns at once. A
  // negative `fd` (none open) is never asked of.
  void Forget(int fd);

 private:
  struct Asked {
    int fd;  // as the caller knows it
    UniqueFd own;
    off_t length;
  };
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Asked> asked;  // oldest first
    bool reading = false;
    bool stopping = false;
  };

  static void Work(std::shared_ptr<Shared> shared);

  const std::shared_ptr<Shared> shared_;
  bool failed_to_start_ = false;
  std::thread worker_;
};

}  // namespace dbfshort::linux_layer

#endif  // DBFSHORT_PLATFORM_LINUX_READ_AHEAD_H_
