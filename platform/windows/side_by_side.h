#ifndef DBFSHORT_PLATFORM_WINDOWS_SIDE_BY_SIDE_H_
#define DBFSHORT_PLATFORM_WINDOWS_SIDE_BY_SIDE_H_

// Steps that wait on a disk, run side by side: flushes of many files that
// wait at once share the disk's journal commits and cache flushes, where
// flushes one after another each pay their own. Plain C++, so that it is
// tested on any machine.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dbfshort::windows_layer {

// How many flushes a run has waiting at once.
inline constexpr std::size_t kFlushesAtOnce = 16;

// Threads kept for the run's steps side by side, started at the first
// step that needs them and reused by every later one: a tree of small
// folders runs a few steps a folder.
class SideBySide {
 public:
  // At most `most_at_once` steps run at once, the calling thread's among
  // them.
  explicit SideBySide(std::size_t most_at_once) : most_at_once_(most_at_once) {}
  ~SideBySide();
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;

  // Runs `step(i)` for each i below `count`, each once, and returns once
  // every one has returned. `step` must not throw. A thread that cannot be
  // started leaves its share to the others, the calling thread at least.
  void Run(std::size_t count, const std::function<void(std::size_t)>& step);

 private:
  // Takes the next step to run, if the work has one left.
  bool TakeStep(std::unique_lock<std::mutex>& lock, std::size_t& step);
  void RunSteps(std::unique_lock<std::mutex>& lock);
  void Help();

  const std::size_t most_at_once_;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable work_given_;
  std::condition_variable step_done_;
  // Guarded by mutex_: the work under way, the next of its steps, and how
  // many of its steps are running.
  const std::function<void(std::size_t)>* step_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  std::uint64_t work_number_ = 0;
  bool ending_ = false;
};

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_SIDE_BY_SIDE_H_
