// Steps that wait on a disk, run side by side.

#include "platform/windows/side_by_side.h"

#include <algorithm>
#include <system_error>

namespace dbfshort::windows_layer {

// Shares numbered steps between the calling thread and helpers kept from one Run to the next. Run
// posts the work under mutex_ and wakes the helpers; they and the caller draw indexes through
// TakeStep and run them unlocked. Only one Run may be under way at a time, since the work fields
// hold one job and helpers_ grows outside the lock.
SideBySide::~SideBySide() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  work_given_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void SideBySide::Run(std::size_t count,
                     const std::function<void(std::size_t)>& step) {
  const std::size_t wanted = std::min(count, most_at_once_);
  // The calling thread is one of them.
  while (wanted > helpers_.size() + 1) {
    try {
      helpers_.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  step_ = &step;
  count_ = count;
  next_ = 0;
  ++work_number_;
  lock.unlock();
  work_given_.notify_all();
  lock.lock();
  RunSteps(lock);
  step_done_.wait(lock, [this] { return running_ == 0; });
  // A helper that wakes late then takes nothing, as `step` may be gone once Run returns.
  step_ = nullptr;
}

bool SideBySide::TakeStep(std::unique_lock<std::mutex>&, std::size_t& step) {
  if (step_ == nullptr || next_ >= count_) return false;
  step = next_++;
  ++running_;
  return true;
}

void SideBySide::RunSteps(std::unique_lock<std::mutex>& lock) {
  std::size_t step;
  while (TakeStep(lock, step)) {
    const std::function<void(std::size_t)>& run = *step_;
    lock.unlock();
    run(step);
    lock.lock();
    if (--running_ == 0 && next_ >= count_) step_done_.notify_all();
  }
}

void SideBySide::Help() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Work is numbered from 1, so a helper that starts after the posting still sees it as new.
  std::uint64_t seen = 0;
  for (;;) {
    work_given_.wait(lock, [&] { return ending_ || work_number_ != seen; });
    if (ending_) return;
    seen = work_number_;
    RunSteps(lock);
  }
}

}  // namespace dbfshort::windows_layer
