/*
 * Shows how far a run has come from a second thread, while the run itself stays on the caller's
 * thread. The run publishes its figures through atomics and a folder name under a mutex;
 * ShowUntilEnd wakes at intervals, gathers them and hands them to the view. A stop request travels
 * the other way: the thread sets stop_asked_, and the run throws RunStopped at its next check.
 */
#include "app/run_progress.h"

#include <utility>

namespace dbfshort {

RunProgress::RunProgress(std::unique_ptr<ProgressView> view,
                         std::chrono::milliseconds first_shown)
    : view_(std::move(view)), first_shown_(first_shown) {
  // Started in the body, once the members the thread reads are set; without a view there is no
  // thread.
  if (view_) shower_ = std::thread([this] { ShowUntilEnd(); });
}

void RunProgress::End() {
  // Makes a second call, or a call without a view, do nothing.
  if (!shower_.joinable()) return;
  {
    // Setting the flag under the mutex keeps the thread from missing the wake-up between testing
    // ending_ and going to sleep.
    const std::lock_guard<std::mutex> lock(end_mutex_);
    ending_ = true;
  }
  end_.notify_one();
  shower_.join();
}

void RunProgress::Planned(std::uint64_t copies) {
  // The count goes first: the release store below pairs with the acquire load in ShowUntilEnd, so
  // whoever sees planned_ true also sees this count.
  copies_planned_.store(copies, std::memory_order_relaxed);
  planned_.store(true, std::memory_order_release);
}

void RunProgress::PlacingIn(std::string path) {
  const std::lock_guard<std::mutex> lock(folder_mutex_);
  folder_.swap(path);
}

void RunProgress::Placed(std::uint64_t bytes) {
  copies_placed_.fetch_add(1, std::memory_order_relaxed);
  // A running total, so it is stored, not added.
  bytes_placed_.store(bytes, std::memory_order_relaxed);
  StopIfAsked();
}

void RunProgress::StopIfAsked() const {
  if (StopAsked()) throw RunStopped();
}

void RunProgress::ShowUntilEnd() {
  std::unique_lock<std::mutex> end_lock(end_mutex_);
  auto wait = first_shown_;
  bool shown = false;
  // False means the wait timed out and a drawing is due; a run that ends within first_shown_ shows
  // nothing.
  while (!end_.wait_for(end_lock, wait, [this] { return ending_; })) {
    wait = kShownEvery;
    // Once the user asked to stop, the view keeps saying it will (a
    // window's cancel message) until the run does.
    if (stop_asked_.load(std::memory_order_relaxed)) continue;
    ProgressFigures figures;
    figures.planned = planned_.load(std::memory_order_acquire);
    figures.copies_planned = copies_planned_.load(std::memory_order_relaxed);
    figures.copies_placed = copies_placed_.load(std::memory_order_relaxed);
    figures.bytes_placed = bytes_placed_.load(std::memory_order_relaxed);
    {
      // Held only for the copy, so that a slow view does not hold up PlacingIn.
      const std::lock_guard<std::mutex> lock(folder_mutex_);
      figures.folder = folder_;
    }
    const std::lock_guard<std::mutex> lock(view_mutex_);
    view_->Show(figures);
    shown = true;
    if (view_->StopAsked()) {
      // The run knows first, so that a step the view then cuts short ends
      // the run as stopped.
      stop_asked_.store(true, std::memory_order_seq_cst);
      view_->Stopping();
    }
  }
  if (shown) {
    const std::lock_guard<std::mutex> lock(view_mutex_);
    view_->Close();
  }
}

void PlaceRunShowingProgress(FileSystem& file_system, const RunPlan& plan,
                             const CopyPlaced& placed, RunProgress& progress) {
  if (!progress.shown()) return PlaceRun(file_system, plan, placed);
  std::uint64_t copies = 0;
  for (const FolderPlan& folder : plan.folders) copies += folder.copies.size();
  // The folder shown is the next one with copies to place, from the start;
  // its path is made once, as PlaceRun makes it.
  const PathStyle style = file_system.Style();
  std::size_t next = 0;
  std::size_t left = 0;
  // With folders of 2, 0 and 3 copies, left starts at 2; after two placements the empty folder is
  // skipped and left becomes 3. Past the last folder it stays 0.
  const auto show_next = [&] {
    while (next < plan.folders.size() && plan.folders[next].copies.empty()) {
      ++next;
    }
    if (next == plan.folders.size()) return;
    progress.PlacingIn(PathsOf(plan, next, style).path);
    left = plan.folders[next].copies.size();
    ++next;
  };
  show_next();
  progress.Planned(copies);
  progress.StopIfAsked();
  try {
    PlaceRun(file_system, plan,
             [&](const FolderPaths& folder, const PlannedCopy& copy) {
               if (placed) progress.WriteBeside([&] { placed(folder, copy); });
               if (left > 0 && --left == 0) show_next();
               // Comes last because it may throw RunStopped: the copy is in place, so its line is
               // written first.
               progress.Placed(file_system.BytesPlaced());
             });
  } catch (const FileSystemError&) {
    // A failure after the user asked to stop counts as the stop itself, which main does not
    // report.
    if (progress.StopAsked()) throw RunStopped();
    throw;
  }
}

}  // namespace dbfshort
