#ifndef DBFSHORT_PLATFORM_LINUX_READ_AHEAD_H_
#define DBFSHORT_PLATFORM_LINUX_READ_AHEAD_H_

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace dbfshort::linux_layer {

// Asks the kernel to read tables into memory ahead of their copies, from a
// thread of its own, so that the disk reads the next table while the copy
// before it is written. The ask (posix_fadvise WILLNEED) takes its time in
// whoever makes it, finding room for the pages and sending the reads, which
// on the copies' own thread would only move the wait. Asks are hints: one
// that cannot be made is dropped. One thread at most, started at the first
// ask and joined by the destructor; at most kMostWaiting asks wait.
class ReadAhead {
 public:
  static constexpr std::size_t kMostWaiting = 4;

  ReadAhead() = default;
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Asks for the first `length` bytes of the file open at `fd`, which stays
  // open until Forget(fd) returns.
  void Ask(int fd, off_t length);
  // Drops what is asked of `fd` and waits for a read of it under way to be
  // sent: after this the thread no longer uses `fd`, which may close. A
  // negative `fd` (none open) returns at once.
  void Forget(int fd);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<int, off_t>> asked_;  // oldest first
  int reading_ = -1;                         // the descriptor in use
  bool stopping_ = false;
  bool failed_to_start_ = false;
  std::thread worker_;
};

}  // namespace dbfshort::linux_layer

#endif  // DBFSHORT_PLATFORM_LINUX_READ_AHEAD_H_
