#ifndef DBFSHORT_APP_RUN_PROGRESS_H_
#define DBFSHORT_APP_RUN_PROGRESS_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/run_plan.h"
#include "platform/file_system.h"
#include "platform/progress_view.h"

namespace dbfshort {

// The run was stopped by its user (a progress window's Cancel) between two
// copies. Not a failure to report: the user knows.
class RunStopped : public FileSystemError {
 public:
  RunStopped() : FileSystemError("go on", "", "stopped by the user") {}
};

// Shows how far a run has come once it has gone on for a while, at most
// every tenth of a second, on a thread of its own: the run only counts, so
// that progress costs it no system call, and a long step (the plan of a big
// tree, one large copy) still shows. Without a view it does nothing.
class RunProgress {
 public:
  static constexpr std::chrono::milliseconds kFirstShown{1000};
  static constexpr std::chrono::milliseconds kShownEvery{100};

  explicit RunProgress(std::unique_ptr<ProgressView> view,
                       std::chrono::milliseconds first_shown = kFirstShown);
  ~RunProgress() { End(); }
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  bool shown() const { return view_ != nullptr; }
  // Takes the view away for good, as the run must before it reports.
  void End();
  // The plan is made: `copies` copies to place.
  void Planned(std::uint64_t copies);
  // The copies of the folder at `path` are placed next.
  void PlacingIn(std::string path);
  // One more copy is in place; the file system has placed `bytes` in all.
  // Throws RunStopped when the user asked the run to stop.
  void Placed(std::uint64_t bytes);
  // Throws RunStopped when the user asked the run to stop.
  void StopIfAsked() const;
  // Whether the user asked the run to stop.
  bool StopAsked() const { return stop_asked_.load(std::memory_order_relaxed); }
  // Runs `write`, which writes where the view may stand, with the view
  // out of its way.
  template <typename Write>
  void WriteBeside(Write&& write) {
    if (!view_) return write();
    const std::lock_guard<std::mutex> lock(view_mutex_);
    view_->MakeRoomForOutput();
    write();
  }

 private:
  void ShowUntilEnd();

  std::unique_ptr<ProgressView> view_;
  const std::chrono::milliseconds first_shown_;
  std::atomic<bool> planned_{false};
  std::atomic<std::uint64_t> copies_planned_{0};
  std::atomic<std::uint64_t> copies_placed_{0};
  std::atomic<std::uint64_t> bytes_placed_{0};
  // Set once a folder, and only read in passing by the progress thread.
  std::mutex folder_mutex_;
  std::string folder_;
  std::atomic<bool> stop_asked_{false};

  std::mutex view_mutex_;  // the view is used by one thread at a time
  std::mutex end_mutex_;
  std::condition_variable end_;
  bool ending_ = false;
  std::thread shower_;
};

// PlaceRun, with `progress` told of the plan and of each copy placed, and
// `placed` (when set) told of each copy beside the progress shown. Throws
// RunStopped when the user stops the run: the copies placed so far stay,
// whole and on stable storage, as after a failure. A step that fails once
// the user asked to stop (one that no longer waits for another program)
// ends the run as stopped too.
void PlaceRunShowingProgress(FileSystem& file_system, const RunPlan& plan,
                             const CopyPlaced& placed, RunProgress& progress);

}  // namespace dbfshort

#endif  // DBFSHORT_APP_RUN_PROGRESS_H_
