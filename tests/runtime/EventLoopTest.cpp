#include "runtime/EventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kadenzo::runtime {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// These run on real time but assert only on order and outcome, never on durations.
TEST(EventLoopTest, RunsPostsFromOtherThreadsInOrderOnItsOwnThread) {
  EventLoop loop;
  std::vector<int> seen;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      loop.post([&, i] {
        EXPECT_TRUE(loop.isMainThread());
        seen.push_back(i);
      });
    }
  });
  EXPECT_TRUE(loop.runUntil([&] { return seen.size() == 50; }, seconds(10)));
  worker.join();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST(EventLoopTest, DelayedTasksTimersAndCancellation) {
  EventLoop loop;
  std::vector<std::string> order;
  bool cancelledRan = false;
  int ticks = 0;
  TimerHandle cancelled = loop.postAfter(milliseconds(5), [&] { cancelledRan = true; });
  cancelled.cancel();
  loop.postAfter(milliseconds(30), [&] { order.push_back("late"); });
  loop.postAfter(milliseconds(10), [&] { order.push_back("early"); });
  TimerHandle timer;
  timer = loop.repeatEvery(milliseconds(5), [&] {
    if (++ticks == 3) timer.cancel();
  });
  EXPECT_TRUE(loop.runUntil([&] { return order.size() == 2 && ticks == 3; }, seconds(10)));
  loop.runFor(milliseconds(30));
  EXPECT_EQ(order, (std::vector<std::string>{"early", "late"}));
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(cancelledRan);
}

TEST(EventLoopTest, QuitFromAnotherThreadEndsRun) {
  EventLoop loop;
  std::atomic<bool> ranTask{false};
  std::thread worker([&] {
    loop.post([&] { ranTask = true; });
    loop.quit();
  });
  loop.run();
  worker.join();
  // The quit may overtake the post; a second turn drains it.
  EXPECT_TRUE(loop.runUntil([&] { return ranTask.load(); }, seconds(10)));
}

}  // namespace
}  // namespace kadenzo::runtime
