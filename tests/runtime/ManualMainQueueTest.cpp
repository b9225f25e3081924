#include "runtime/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kadenzo::runtime {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class ManualMainQueueTest : public ::testing::Test {
 protected:
  ManualClock clock;
  ManualMainQueue queue{clock};
  std::vector<std::string> order;
  double elapsed(TimePoint start) const { return secondsBetween(start, clock.now()); }
};

TEST_F(ManualMainQueueTest, PostedTasksWaitForTheTestAndRunInPostingOrder) {
  queue.post([&] { order.push_back("a"); });
  queue.post([&] {
    order.push_back("b");
    queue.post([&] { order.push_back("d"); });  // posted while running: same turn, after c
  });
  queue.post([&] { order.push_back("c"); });
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(queue.runPending(), 4u);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(ManualMainQueueTest, DelayedTasksRunInDueOrderWithTheClockAtTheirDueTime) {
  const TimePoint start = clock.now();
  std::vector<double> at;
  queue.postAfter(milliseconds(300), [&] { order.push_back("300"); at.push_back(elapsed(start)); });
  queue.postAfter(milliseconds(100), [&] { order.push_back("100a"); at.push_back(elapsed(start)); });
  queue.postAfter(milliseconds(100), [&] { order.push_back("100b"); at.push_back(elapsed(start)); });
  queue.post([&] { order.push_back("now"); });

  queue.advance(milliseconds(99));
  EXPECT_EQ(order, (std::vector<std::string>{"now"}));
  queue.advance(milliseconds(1));
  EXPECT_EQ(order, (std::vector<std::string>{"now", "100a", "100b"}));
  queue.advance(seconds(1));
  EXPECT_EQ(order, (std::vector<std::string>{"now", "100a", "100b", "300"}));
  ASSERT_EQ(at.size(), 3u);
  EXPECT_DOUBLE_EQ(at[0], 0.1);
  EXPECT_DOUBLE_EQ(at[2], 0.3);
  EXPECT_DOUBLE_EQ(elapsed(start), 1.1);
}

TEST_F(ManualMainQueueTest, TasksPostedByDelayedTasksKeepVirtualTimeConsistent) {
  const TimePoint start = clock.now();
  std::vector<double> at;
  queue.postAfter(milliseconds(50), [&] {
    queue.postAfter(milliseconds(50), [&] { at.push_back(elapsed(start)); });
  });
  queue.postAfter(milliseconds(120), [&] { at.push_back(elapsed(start)); });
  queue.advance(milliseconds(200));
  EXPECT_EQ(at, (std::vector<double>{0.1, 0.12}));
}

TEST_F(ManualMainQueueTest, CancelledTasksNeverRun) {
  bool ran = false;
  TimerHandle h = queue.postAfter(milliseconds(10), [&] { ran = true; });
  EXPECT_TRUE(h.isActive());
  h.cancel();
  h.cancel();
  EXPECT_FALSE(h.isActive());
  queue.advance(seconds(1));
  EXPECT_FALSE(ran);
  EXPECT_EQ(queue.pendingCount(), 0u);

  TimerHandle fired = queue.postAfter(milliseconds(10), [] {});
  queue.advance(milliseconds(10));
  EXPECT_FALSE(fired.isActive()) << "a one-shot task that ran is no longer active";
}

TEST_F(ManualMainQueueTest, RepeatingTimerTicksEveryIntervalUntilCancelled) {
  const TimePoint start = clock.now();
  std::vector<double> ticks;
  TimerHandle timer = queue.repeatEvery(seconds(2), [&] { ticks.push_back(elapsed(start)); });
  queue.advance(milliseconds(1999));
  EXPECT_TRUE(ticks.empty());
  queue.advance(milliseconds(8001));
  EXPECT_EQ(ticks, (std::vector<double>{2, 4, 6, 8, 10}));
  timer.cancel();
  queue.advance(seconds(10));
  EXPECT_EQ(ticks.size(), 5u);
}

TEST_F(ManualMainQueueTest, RepeatingTimerMayCancelItselfFromItsTick) {
  int ticks = 0;
  TimerHandle timer;
  timer = queue.repeatEvery(milliseconds(180), [&] {
    if (++ticks == 3) timer.cancel();
  });
  queue.advance(seconds(5));
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(ManualMainQueueTest, InterleavesTimersAndDelayedTasksByDueTime) {
  queue.repeatEvery(milliseconds(500), [&] { order.push_back("tick"); });
  queue.postAfter(milliseconds(700), [&] { order.push_back("once"); });
  queue.advance(milliseconds(1000));
  EXPECT_EQ(order, (std::vector<std::string>{"tick", "once", "tick"}));
}

TEST_F(ManualMainQueueTest, PostsFromOtherThreadsRunOnTheMainThread) {
  std::atomic<int> onMain{0};
  std::thread worker([&] {
    EXPECT_FALSE(queue.isMainThread());
    for (int i = 0; i < 100; ++i) {
      queue.post([&] {
        if (queue.isMainThread()) ++onMain;
      });
    }
  });
  EXPECT_TRUE(queue.runUntil([&] { return onMain.load() == 100; }));
  worker.join();
  EXPECT_EQ(onMain.load(), 100);
}

}  // namespace
}  // namespace kadenzo::runtime
