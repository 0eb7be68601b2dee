#include "platform/linux/read_ahead.h"

#include <fcntl.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace dbfshort::linux_layer {

ReadAhead::ReadAhead() : shared_(std::make_shared<Shared>()) {}

ReadAhead::~ReadAhead() {
  bool reading;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->asked.clear();
    reading = shared_->reading;
  }
  shared_->changed.notify_all();
  if (!worker_.joinable()) return;
  // An idle thread ends at once; one in an ask may never come back, and
  // keeps what it uses alive itself.
  if (reading) {
    worker_.detach();
  } else {
    worker_.join();
  }
}

void ReadAhead::Ask(int fd, off_t length) {
  {
    const std::lock_guard lock(shared_->mutex);
    if (failed_to_start_ || shared_->asked.size() >= kMostWaiting) return;
    if (!worker_.joinable()) {
      // Without a thread (none to be had under a tight limit on memory or
      // threads) the copies read their tables as they go.
      try {
        worker_ = std::thread(&ReadAhead::Work, shared_);
      } catch (const std::system_error&) {
        failed_to_start_ = true;
        return;
      }
    }
    UniqueFd own(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!own) return;  // out of descriptors: no hint
    shared_->asked.push_back({fd, std::move(own), length});
  }
  shared_->changed.notify_all();
}

void ReadAhead::Forget(int fd) {
  if (fd < 0) return;  // a table closed already, never asked of
  const std::lock_guard lock(shared_->mutex);
  std::erase_if(shared_->asked,
                [fd](const Asked& asked) { return asked.fd == fd; });
}

void ReadAhead::Work(std::shared_ptr<Shared> shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->changed.wait(
        lock, [&] { return shared->stopping || !shared->asked.empty(); });
    if (shared->stopping) return;
    Asked asked = std::move(shared->asked.front());
    shared->asked.pop_front();
    shared->reading = true;
    lock.unlock();
    // Only a hint: what fails here the copy meets, and reports, itself.
    posix_fadvise(asked.own.get(), 0, asked.length, POSIX_FADV_WILLNEED);
    asked.own.Reset();
    lock.lock();
    shared->reading = false;
  }
}

}  // namespace dbfshort::linux_layer
