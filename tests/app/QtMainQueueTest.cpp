/*
 * Runs the Qt main queue on a real event loop, first in tests of its own and then through the
 * conformance suite for main queues. Tasks are posted from the test thread or from a worker, and
 * the test thread then has to process events before it checks what ran. A bounded wait on a
 * condition does this for the tests, and the driver at the end hands the same wait to the suite.
 */
#include "app/QtMainQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/MainQueueConformance.h"

namespace kadenzo::testing {
namespace {

using namespace std::chrono_literals;

// Runs the Qt event loop until `done` holds or `timeout` passes.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done()) {
    if (elapsed.elapsed() > timeout.count()) return false;
    // Does not sleep when nothing is pending, so the wait polls; the 10 ms only bound a pass that
    // keeps finding events.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

TEST(QtMainQueueTest, PostsFromOtherThreadsRunOnTheMainThreadInTheirOrder) {
  app::QtMainQueue queue;
  std::vector<int> seen;
  std::atomic<bool> wrongThread = false;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      queue.post([&, i] {
        if (!queue.isMainThread()) wrongThread = true;
        seen.push_back(i);
      });
    }
  });
  // All 100 posts are made before the loop spins, and `seen` needs no lock because the tasks
  // append to it on this thread.
  worker.join();
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 100; }));
  EXPECT_FALSE(wrongThread);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST(QtMainQueueTest, ADelayCountsFromThePostNotFromWhenTheMainThreadGetsToIt) {
  app::QtMainQueue queue;
  QElapsedTimer elapsed;
  elapsed.start();
  std::atomic<bool> ran = false;
  std::thread worker([&] { queue.postAfter(runtime::fromSeconds(0.05), [&] { ran = true; }); });
  worker.join();
  // The main thread is busy for the whole delay before it looks at its queue.
  QTest::qSleep(60);
  ASSERT_TRUE(spinUntil([&] { return ran.load(); }));
  EXPECT_LT(elapsed.elapsed(), 200);
}

TEST(QtMainQueueTest, CancelledAndPendingTasksNeverRunAndADestroyedQueueDropsItsTasks) {
  int ran = 0;
  {
    auto queue = std::make_unique<app::QtMainQueue>();
    auto once = queue->postAfter(runtime::fromSeconds(0.01), [&] { ++ran; });
    auto repeating = queue->repeatEvery(runtime::fromSeconds(0.01), [&] { ++ran; });
    once.cancel();
    repeating.cancel();
    // Five times the 10 ms delay, so a task that survived its cancel would show up in `ran`.
    QTest::qWait(50);
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(once.isActive());
    queue->post([&] { ++ran; });
    // No events are processed between these two posts and the end of the scope, so both are still
    // pending when the queue is destroyed.
    queue->postAfter(runtime::fromSeconds(0.01), [&] { ++ran; });
  }
  QTest::qWait(50);
  EXPECT_EQ(ran, 0);
}

// The behaviour every main queue shares, on the Qt event loop in real time.
struct QtQueueDriver {
  static constexpr runtime::Duration kUnit = std::chrono::milliseconds(20);

  runtime::MainQueue& queue() { return mainQueue; }
  [[nodiscard]] runtime::MonotonicTime now() const { return std::chrono::steady_clock::now(); }
  void runFor(runtime::Duration d) {
    QEventLoop loop;
    // Rounds up so that a fraction is not cut off: 1.2 ms runs for 2 ms.
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(d), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  }
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) { return spinUntil(done, timeout); }
  // Blocks the thread without processing events, unlike runFor.
  void occupy(runtime::Duration d) { std::this_thread::sleep_for(d); }

  app::QtMainQueue mainQueue;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, MainQueueConformance, ::testing::Types<QtQueueDriver>);

}  // namespace
}  // namespace kadenzo::testing
