// A run's progress, shown by a view that records what it is told, against
// the recording file system.

#include "app/run_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/tables.h"
#include "tests/support/virtual_file_system.h"

namespace dbfshort {
namespace {

using testing_support::kCasTable;
using testing_support::kCoditopoTable;
using testing_support::kKeyedTable;

// What a view was told, in order, and a user who presses Cancel on its
// first showing once the first copy has begun (the progress thread may
// show before the run gets that far).
struct Told {
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<ProgressFigures> shown;
  std::atomic<bool> copy_begun{false};
  std::promise<void> stop_asked;

  void Note(std::string event) {
    const std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(event));
  }
};

class CancelledView final : public ProgressView {
 public:
  explicit CancelledView(Told& told) : told_(told) {}
  void Show(const ProgressFigures& figures) override {
    told_.Note("show");
    const std::lock_guard<std::mutex> lock(told_.mutex);
    told_.shown.push_back(figures);
  }
  void Close() override { told_.Note("close"); }
  bool StopAsked() override { return told_.copy_begun; }
  void Stopping() override {
    if (!asked_) told_.stop_asked.set_value();
    asked_ = true;
  }
  void MakeRoomForOutput() override { told_.Note("room"); }

 private:
  Told& told_;
  bool asked_ = false;
};

// Its first copy is placed only once the view's user has asked the run to
// stop, so that the stop comes between the first two copies.
class HeldAtFirstCopy final : public VirtualFileSystem {
 public:
  explicit HeldAtFirstCopy(Told& told)
      : told_(told), stop_asked_(told.stop_asked.get_future()) {}
  void copyfile(PlacementFolder& folder, PendingCopy& copy,
                const std::string& destination, bool overwrite) override {
    VirtualFileSystem::copyfile(folder, copy, destination, overwrite);
    told_.copy_begun = true;
    if (stop_asked_.valid()) {
      ASSERT_EQ(stop_asked_.wait_for(std::chrono::seconds(10)),
                std::future_status::ready);
      stop_asked_ = {};
    }
  }

 private:
  Told& told_;
  std::future<void> stop_asked_;
};

TEST(RunProgressTest, AStopEndsTheRunBetweenCopiesWithTheirNamesFlushed) {
  Told told;
  HeldAtFirstCopy fs(told);
  for (const char* table : {kKeyedTable, kCasTable, kCoditopoTable}) {
    fs.AddListedFile(table);
  }
  const RunPlan plan = PlanRun(fs, {}, /*recursive=*/false);
  {
    RunProgress progress(std::make_unique<CancelledView>(told),
                         std::chrono::milliseconds(0));
    EXPECT_THROW(PlaceRunShowingProgress(
                     fs, plan,
                     [&](const FolderPaths&, const PlannedCopy& copy) {
                       told.Note("placed " + copy.source);
                     },
                     progress),
                 RunStopped);
  }
  // The first copy in walk order, then its name on stable storage.
  EXPECT_EQ(fs.CallsOf({"copyfile", "FlushNames"}),
            (std::vector<std::string>{
                "copyfile coditopo_07ca.dbf /data/coditopo.dbf overwrite",
                "FlushNames"}));
  // -v's line came with the view out of its way; the view closed at the end.
  std::vector<std::string> events = told.events;
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.back(), "close");
  const auto placed =
      std::find(events.begin(), events.end(), "placed coditopo_07ca.dbf");
  ASSERT_NE(placed, events.end());
  EXPECT_EQ(*(placed - 1), "room");
  // Shown last as the stop was asked, once the plan was known (the thread
  // may have shown before it was).
  ASSERT_FALSE(told.shown.empty());
  EXPECT_TRUE(told.shown.back().planned);
  EXPECT_EQ(told.shown.back().copies_planned, 3u);
  EXPECT_EQ(told.shown.back().folder, "/data");
}

// Its first copy waits for another program until the view's user asks the
// run to stop, and then fails, as a wait the stop cut short does.
class HeldUntilStopped final : public VirtualFileSystem {
 public:
  explicit HeldUntilStopped(Told& told)
      : told_(told), stop_asked_(told.stop_asked.get_future()) {}
  void copyfile(PlacementFolder&, PendingCopy&, const std::string& destination,
                bool) override {
    told_.copy_begun = true;
    EXPECT_EQ(stop_asked_.wait_for(std::chrono::seconds(10)),
              std::future_status::ready);
    throw FileSystemError("copy", destination, "Sharing violation");
  }

 private:
  Told& told_;
  std::future<void> stop_asked_;
};

TEST(RunProgressTest, AStepThatFailsOnceStopIsAskedEndsTheRunAsStopped) {
  Told told;
  HeldUntilStopped fs(told);
  fs.AddListedFile(kCasTable);
  const RunPlan plan = PlanRun(fs, {}, /*recursive=*/false);
  RunProgress progress(std::make_unique<CancelledView>(told),
                       std::chrono::milliseconds(0));
  EXPECT_THROW(PlaceRunShowingProgress(fs, plan, {}, progress), RunStopped);
}

}  // namespace
}  // namespace dbfshort
