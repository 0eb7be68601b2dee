#include "platform/linux/read_ahead.h"

#include <fcntl.h>

#include <algorithm>
#include <system_error>

namespace dbfshort::linux_layer {

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    asked_.clear();
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void ReadAhead::Ask(int fd, off_t length) {
  {
    const std::lock_guard lock(mutex_);
    if (failed_to_start_ || asked_.size() >= kMostWaiting) return;
    if (!worker_.joinable()) {
      // Without a thread (none to be had under a tight limit on memory or
      // threads) the copies read their tables as they go.
      try {
        worker_ = std::thread(&ReadAhead::Work, this);
      } catch (const std::system_error&) {
        failed_to_start_ = true;
        return;
      }
    }
    asked_.emplace_back(fd, length);
  }
  changed_.notify_all();
}

void ReadAhead::Forget(int fd) {
  if (fd < 0) return;  // a table closed already, never asked of
  std::unique_lock lock(mutex_);
  std::erase_if(asked_, [fd](const auto& ask) { return ask.first == fd; });
  changed_.wait(lock, [&] { return reading_ != fd; });
}

void ReadAhead::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !asked_.empty(); });
    if (stopping_) return;
    const auto [fd, length] = asked_.front();
    asked_.pop_front();
    reading_ = fd;
    lock.unlock();
    // Only a hint: what fails here the copy meets, and reports, itself.
    posix_fadvise(fd, 0, length, POSIX_FADV_WILLNEED);
    lock.lock();
    reading_ = -1;
    changed_.notify_all();
  }
}

}  // namespace dbfshort::linux_layer
