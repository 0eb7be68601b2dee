// Steps run side by side, tested natively: each runs once, Run returns only
// after the last, the steps do overlap, and the threads serve work after
// work.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/windows/side_by_side.h"

namespace dbfshort::windows_layer {
namespace {

TEST(SideBySideTest, RunsEachStepOnceAndReturnsAfterTheLast) {
  struct Case {
    std::size_t most_at_once;
    std::size_t count;
  };
  const Case cases[] = {{1, 0}, {1, 1},  {1, 50},  {2, 1},     {2, 2},
                        {2, 7}, {16, 3}, {16, 16}, {16, 4096}, {64, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.most_at_once << " at once, " << c.count << " steps");
    SideBySide side_by_side(c.most_at_once);
    // Twice on the same threads, the second with other steps.
    for (int work = 0; work < 2; ++work) {
      std::vector<std::atomic<int>> runs(c.count + work);
      std::atomic<std::size_t> finished{0};
      side_by_side.Run(runs.size(), [&](std::size_t step) {
        if (step % 5 == 0)
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++runs[step];
        ++finished;
      });
      EXPECT_EQ(finished.load(), runs.size());
      for (std::size_t step = 0; step < runs.size(); ++step) {
        EXPECT_EQ(runs[step].load(), 1) << "step " << step;
      }
    }
  }
}

// With room for two at once, the first step waits for the second to
// start: one after another, it would wait to the end of its bound.
TEST(SideBySideTest, StepsOverlap) {
  SideBySide side_by_side(kFlushesAtOnce);
  for (int work = 0; work < 20; ++work) {
    std::mutex mutex;
    std::condition_variable started;
    bool second_started = false;
    bool met = false;
    side_by_side.Run(2, [&](std::size_t step) {
      std::unique_lock<std::mutex> lock(mutex);
      if (step == 1) {
        second_started = true;
        started.notify_all();
        return;
      }
      met = started.wait_for(lock, std::chrono::seconds(10),
                             [&] { return second_started; });
    });
    ASSERT_TRUE(met) << "work " << work;
  }
}

// A step's effects are seen by the caller once Run returns.
TEST(SideBySideTest, ManyWorksOnTheSameThreads) {
  SideBySide side_by_side(4);
  std::vector<int> results(8);
  for (int work = 1; work <= 2000; ++work) {
    side_by_side.Run(results.size(), [&](std::size_t step) {
      results[step] = work * static_cast<int>(step);
    });
    for (std::size_t step = 0; step < results.size(); ++step) {
      ASSERT_EQ(results[step], work * static_cast<int>(step));
    }
  }
}

}  // namespace
}  // namespace dbfshort::windows_layer
