#pragma once

// The behaviour every runtime::MainQueue implementation shares, as one GoogleTest suite of
// type-parameterised tests. Each implementation runs it through a small driver type.
//
// Adding an implementation: in exactly one source file of a test program (the suite's tests are
// defined in this header), write a driver and instantiate the suite with it:
//
//   struct QtQueueDriver {
//     // The step the tests scale their delays and intervals by. Real-time queues need a step well
//     // above their timer resolution and scheduling noise (20 ms is a good start).
//     static constexpr kadenzo::runtime::Duration kUnit = std::chrono::milliseconds(20);
//
//     QtQueueDriver();                       // makes the queue; this thread is its main thread
//     kadenzo::runtime::MainQueue& queue();
//     // Now on the queue's own time line (monotonic: std::chrono::steady_clock::now() for a queue
//     // on real time, the manual clock's monotonicNow() for one on virtual time).
//     kadenzo::runtime::MonotonicTime now() const;
//     // Time passes for `d` while the queue runs what falls due (a real queue runs its loop for
//     // `d`, e.g. QEventLoop with a single-shot QTimer that quits it; a virtual one advances).
//     void runFor(kadenzo::runtime::Duration d);
//     // Runs what is posted (also from other threads) until `done` holds or `timeout` of real time
//     // passed, without needing time to pass for delayed tasks; returns whether `done` held.
//     bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
//     // Called inside a task: the task takes `d` (a real queue sleeps, a virtual one advances).
//     void occupy(kadenzo::runtime::Duration d);
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Qt, MainQueueConformance, ::testing::Types<QtQueueDriver>);
//
// The tests assert on order and outcome, and on time only where a real queue cannot miss it
// (a task never runs before its delay; a timer that fell behind does not bunch its missed ticks),
// so they hold on a loaded machine too. Timers must not fire early: a Qt queue needs
// Qt::PreciseTimer for its delays and repeats.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/Clock.h"
#include "runtime/MainQueue.h"

namespace kadenzo::testing {

template <class Driver>
class MainQueueConformance : public ::testing::Test {
 protected:
  static constexpr runtime::Duration kUnit = Driver::kUnit;
  static constexpr std::chrono::milliseconds kPatience{10000};

  runtime::MainQueue& queue() { return driver.queue(); }
  // Lets `d` pass, then waits (bounded, real time) for `done`: a real queue may run late.
  void runForThenUntil(runtime::Duration d, const std::function<bool()>& done) {
    driver.runFor(d);
    EXPECT_TRUE(driver.runUntil(done, kPatience));
  }

  Driver driver;
};

TYPED_TEST_SUITE_P(MainQueueConformance);

TYPED_TEST_P(MainQueueConformance, PostedTasksRunInALaterTurnOnTheMainThreadInPostingOrder) {
  std::vector<std::string> order;
  bool allOnMain = true;
  auto record = [&](std::string name) {
    allOnMain = allOnMain && this->queue().isMainThread();
    order.push_back(std::move(name));
  };
  this->queue().post([&] { record("a"); });
  this->queue().post([&] {
    record("b");
    this->queue().post([&] { record("d"); });  // posted while running: after what waits already
  });
  this->queue().post([&] { record("c"); });
  EXPECT_TRUE(order.empty()) << "nothing runs inside post()";
  ASSERT_TRUE(this->driver.runUntil([&] { return order.size() == 4; }, this->kPatience));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(allOnMain);
  EXPECT_TRUE(this->queue().isMainThread());
}

TYPED_TEST_P(MainQueueConformance, PostsFromOtherThreadsRunOnTheMainThreadInTheirOrder) {
  std::vector<int> seen;
  std::atomic<bool> workerSawMain{false};
  std::atomic<int> offMain{0};
  std::thread worker([&] {
    workerSawMain = this->queue().isMainThread();
    for (int i = 0; i < 100; ++i) {
      this->queue().post([&, i] {
        if (!this->queue().isMainThread()) ++offMain;
        seen.push_back(i);
      });
    }
  });
  EXPECT_TRUE(this->driver.runUntil([&] { return seen.size() == 100; }, this->kPatience));
  worker.join();
  EXPECT_FALSE(workerSawMain.load());
  EXPECT_EQ(offMain.load(), 0);
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TYPED_TEST_P(MainQueueConformance, DelayedTasksRunInDueOrderAndNeverEarly) {
  const auto u = this->kUnit;
  struct Ran {
    std::string name;
    runtime::Duration after;  // since the tasks were posted
  };
  std::vector<Ran> ran;
  const runtime::MonotonicTime posted = this->driver.now();
  auto task = [&](std::string name) {
    return [&, name = std::move(name)] { ran.push_back({name, this->driver.now() - posted}); };
  };
  this->queue().postAfter(3 * u, task("late"));
  this->queue().postAfter(1 * u, task("early"));
  this->queue().post(task("now"));
  this->queue().postAfter(-u, task("negative"));  // a delay below zero is no delay
  this->runForThenUntil(4 * u, [&] { return ran.size() == 4; });
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[0].name, "now");
  EXPECT_EQ(ran[1].name, "negative");
  EXPECT_EQ(ran[2].name, "early");
  EXPECT_EQ(ran[3].name, "late");
  EXPECT_GE(ran[2].after, 1 * u);
  EXPECT_GE(ran[3].after, 3 * u);
}

TYPED_TEST_P(MainQueueConformance, DelayedTasksPostedOneAfterAnotherWithOneDelayKeepTheirOrder) {
  // Each post is due a little later than the one before it, however the queue rounds its delays
  // and however busy the main thread is between them (a key's repeated control changes go out in
  // the order they were sent).
  constexpr int kTasks = 30;
  std::vector<int> ran;
  for (int i = 0; i < kTasks; ++i) {
    this->queue().postAfter(this->kUnit, [&ran, i] { ran.push_back(i); });
    this->queue().post([] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
      while (std::chrono::steady_clock::now() < until) {
      }
    });
  }
  this->runForThenUntil(this->kUnit, [&] { return ran.size() == kTasks; });
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i) ASSERT_EQ(ran[static_cast<std::size_t>(i)], i) << "at " << i;
}

TYPED_TEST_P(MainQueueConformance, CancelledTasksNeverRunAndHandlesTellWhatMayStillRun) {
  const auto u = this->kUnit;
  EXPECT_FALSE(runtime::TimerHandle().isActive()) << "an empty handle";
  EXPECT_NO_THROW(runtime::TimerHandle().cancel());

  bool cancelledRan = false;
  runtime::TimerHandle cancelled = this->queue().postAfter(u, [&] { cancelledRan = true; });
  EXPECT_TRUE(cancelled.isActive());
  cancelled.cancel();
  cancelled.cancel();
  EXPECT_FALSE(cancelled.isActive());

  bool fromThreadRan = false;
  runtime::TimerHandle fromThread = this->queue().postAfter(2 * u, [&] { fromThreadRan = true; });
  std::thread([fromThread] { fromThread.cancel(); }).join();

  bool keptRan = false;
  runtime::TimerHandle kept = this->queue().postAfter(3 * u, [&] { keptRan = true; });
  runtime::TimerHandle dropped = this->queue().postAfter(3 * u, [] {});
  dropped = {};  // letting go of a handle cancels nothing
  this->runForThenUntil(4 * u, [&] { return keptRan; });
  EXPECT_FALSE(cancelledRan);
  EXPECT_FALSE(fromThreadRan);
  EXPECT_FALSE(kept.isActive()) << "a one-shot task that ran is no longer active";
  EXPECT_FALSE(fromThread.isActive());
}

TYPED_TEST_P(MainQueueConformance, RepeatingTimersTickEveryIntervalUntilCancelledAlsoFromTheirTick) {
  const auto u = this->kUnit;
  const runtime::MonotonicTime created = this->driver.now();
  std::vector<runtime::Duration> ticks;
  runtime::TimerHandle timer;
  timer = this->queue().repeatEvery(u, [&] {
    ticks.push_back(this->driver.now() - created);
    if (ticks.size() == 3) timer.cancel();
  });
  int otherTicks = 0;
  runtime::TimerHandle other = this->queue().repeatEvery(u, [&] { ++otherTicks; });
  this->runForThenUntil(4 * u, [&] { return ticks.size() == 3 && otherTicks >= 1; });
  other.cancel();
  const int otherTicksAtCancel = otherTicks;
  this->driver.runFor(3 * u);
  EXPECT_EQ(ticks.size(), 3u);
  EXPECT_EQ(otherTicks, otherTicksAtCancel) << "a timer cancelled between ticks ticks no more";
  EXPECT_FALSE(timer.isActive());
  ASSERT_FALSE(ticks.empty());
  EXPECT_GE(ticks.front(), u) << "the first tick comes one interval after the start";
  for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i], ticks[i - 1]);
}

TYPED_TEST_P(MainQueueConformance, TimersAndDelayedTasksInterleaveByDueTime) {
  const auto u = this->kUnit;
  std::vector<std::string> order;
  runtime::TimerHandle timer = this->queue().repeatEvery(2 * u, [&] { order.push_back("tick"); });
  this->queue().postAfter(3 * u, [&] { order.push_back("once"); });
  this->runForThenUntil(4 * u, [&] { return order.size() >= 3; });
  timer.cancel();
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
            (std::vector<std::string>{"tick", "once", "tick"}));
}

// A repeating timer whose tick takes several intervals (or whose queue was busy that long) goes on
// at its next grid point after the tick; the ticks it missed are skipped, not run back to back.
TYPED_TEST_P(MainQueueConformance, ARepeatingTimerThatFellBehindSkipsTheTicksItMissed) {
  const auto u = this->kUnit;
  const runtime::MonotonicTime created = this->driver.now();
  std::vector<runtime::Duration> ticks;
  runtime::TimerHandle timer = this->queue().repeatEvery(u, [&] {
    ticks.push_back(this->driver.now() - created);
    if (ticks.size() == 1) this->driver.occupy(u * 11 / 2);  // the grid points 2u ... 6u pass
  });
  this->runForThenUntil(10 * u, [&] { return ticks.size() >= 3; });
  timer.cancel();
  const runtime::Duration elapsed = this->driver.now() - created;
  // Running every missed tick would give one tick per grid point passed; skipping leaves out at
  // least the four grid points from 2u to 5u. Lateness only ever lowers the count.
  const auto gridPoints = elapsed / u;
  EXPECT_LE(static_cast<long long>(ticks.size()), static_cast<long long>(gridPoints) - 4)
      << "ticks: " << ticks.size() << ", grid points passed: " << gridPoints;
  ASSERT_GE(ticks.size(), 2u);
  EXPECT_GE(ticks[1], ticks[0] + u * 11 / 2) << "the next tick comes after the long one ended";
}

REGISTER_TYPED_TEST_SUITE_P(MainQueueConformance, PostedTasksRunInALaterTurnOnTheMainThreadInPostingOrder,
                            PostsFromOtherThreadsRunOnTheMainThreadInTheirOrder,
                            DelayedTasksRunInDueOrderAndNeverEarly,
                            DelayedTasksPostedOneAfterAnotherWithOneDelayKeepTheirOrder,
                            CancelledTasksNeverRunAndHandlesTellWhatMayStillRun,
                            RepeatingTimersTickEveryIntervalUntilCancelledAlsoFromTheirTick,
                            TimersAndDelayedTasksInterleaveByDueTime,
                            ARepeatingTimerThatFellBehindSkipsTheTicksItMissed);

}  // namespace kadenzo::testing
