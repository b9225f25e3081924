/*
 * Checks how the manual queue couples tasks to a clock that only the test moves. Tasks are put in
 * with post, postAfter or repeatEvery and lie there until the test calls runPending or advance.
 * Running pending work leaves the clock alone, while advancing the queue moves the clock from due
 * time to due time and runs the tasks on the way. The fixture shares one clock between queue and
 * test, so a task can record the virtual moment it ran at.
 */
#include "runtime/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kadenzo::runtime {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

// What every main queue does is in the conformance suite (MainQueueConformanceTest.cpp); these
// are the manual queue's own promises about virtual time.
class ManualMainQueueTest : public ::testing::Test {
 protected:
  ManualClock clock;
  ManualMainQueue queue{clock};
  std::vector<std::string> order;
  double elapsed(MonotonicTime start) const { return secondsBetween(start, clock.monotonicNow()); }
};

TEST_F(ManualMainQueueTest, PostedTasksWaitForTheTestAndRunPendingCountsThem) {
  queue.post([&] { order.push_back("a"); });
  queue.post([&] {
    order.push_back("b");
    queue.post([&] { order.push_back("c"); });  // posted while running: same call
  });
  EXPECT_EQ(queue.pendingCount(), 2u);
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(queue.runPending(), 3u);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(ManualMainQueueTest, DelayedTasksRunWithTheClockAtTheirDueTime) {
  const MonotonicTime start = clock.monotonicNow();
  const TimePoint wallStart = clock.now();
  std::vector<double> at;
  queue.postAfter(milliseconds(300), [&] { at.push_back(elapsed(start)); });
  queue.postAfter(milliseconds(100), [&] { at.push_back(elapsed(start)); });
  // A task posted by a running task counts from that task's due time: 50 ms + 50 ms = 100 ms,
  // although one advance covers both steps.
  queue.postAfter(milliseconds(50), [&] {
    queue.postAfter(milliseconds(50), [&] { at.push_back(elapsed(start)); });
  });

  // Stops 1 ms short of the first due time, to show that nothing runs early.
  queue.advance(milliseconds(99));
  EXPECT_TRUE(at.empty());
  queue.advance(milliseconds(1));
  EXPECT_EQ(at, (std::vector<double>{0.1, 0.1}));
  queue.advance(seconds(1));
  EXPECT_EQ(at, (std::vector<double>{0.1, 0.1, 0.3}));
  // 99 ms + 1 ms + 1000 ms: the clock ends at the full distance asked for, not at the last task's
  // due time of 0.3 s.
  EXPECT_DOUBLE_EQ(elapsed(start), 1.1);
  EXPECT_DOUBLE_EQ(secondsBetween(wallStart, clock.now()), 1.1) << "time passing moves the wall clock too";
}

TEST_F(ManualMainQueueTest, RepeatingTimerTicksOnItsGrid) {
  const MonotonicTime start = clock.monotonicNow();
  std::vector<double> ticks;
  TimerHandle timer = queue.repeatEvery(seconds(2), [&] { ticks.push_back(elapsed(start)); });
  queue.advance(milliseconds(1999));
  EXPECT_TRUE(ticks.empty());
  // 1999 ms + 8001 ms = 10 s, so the tick due exactly at the end of the advance is included.
  queue.advance(milliseconds(8001));
  EXPECT_EQ(ticks, (std::vector<double>{2, 4, 6, 8, 10}));
  timer.cancel();
  queue.advance(seconds(10));
  EXPECT_EQ(ticks.size(), 5u);
  EXPECT_EQ(queue.pendingCount(), 0u);
}

// Time that passed outside the queue (the clock advanced directly) makes a timer fall behind: it
// ticks once, then goes on at its next grid point.
TEST_F(ManualMainQueueTest, ATimerBehindTheClockTicksOnceAndSkipsTheRest) {
  const MonotonicTime start = clock.monotonicNow();
  std::vector<double> ticks;
  queue.repeatEvery(seconds(2), [&] { ticks.push_back(elapsed(start)); });
  clock.advance(milliseconds(9500));
  queue.runPending();
  EXPECT_EQ(ticks, (std::vector<double>{9.5}));
  // The grid still counts from the start, not from the late tick: 9.5 s + 0.5 s = 10 s, which is 5
  // × 2 s.
  queue.advance(milliseconds(500));
  EXPECT_EQ(ticks, (std::vector<double>{9.5, 10}));
  queue.advance(seconds(2));
  EXPECT_EQ(ticks, (std::vector<double>{9.5, 10, 12}));
}

TEST_F(ManualMainQueueTest, AStepOfTheWallClockMovesNoTask) {
  std::vector<std::string> ran;
  queue.postAfter(seconds(1), [&] { ran.push_back("once"); });
  queue.repeatEvery(seconds(2), [&] { ran.push_back("tick"); });
  // Due times hang on the monotonic clock. If they followed the wall clock, the step of one hour
  // forward would make both tasks due.
  for (const auto step : {-hours(1), hours(1)}) {
    clock.stepWall(step);
    queue.runPending();
  }
  EXPECT_TRUE(ran.empty());
  queue.advance(seconds(2));
  EXPECT_EQ(ran, (std::vector<std::string>{"once", "tick"}));
}

}  // namespace
}  // namespace kadenzo::runtime
