/*
 * Checks a queue that runs its tasks on one worker thread of its own. Work goes in through async,
 * which does not wait, or through run, which waits and hands back the result or the exception. The
 * tests use run and shutdown as barriers: once they return, the tasks queued before are finished
 * and their results can be read. The last test covers the way out with a time limit, where the
 * worker may outlive the queue object, so what its tasks use later must be owned by the tasks.
 */
#include "runtime/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kadenzo::runtime {
namespace {

TEST(SerialQueueTest, RunsTasksOneAtATimeInOrderOnOneThread) {
  SerialQueue queue("test.serial");
  std::vector<int> seen;
  std::atomic<int> concurrent{0};
  std::atomic<int> maxConcurrent{0};
  // Neither this nor seen is locked: only the queue's tasks touch them until run() below has
  // returned.
  std::thread::id worker;
  for (int i = 0; i < 200; ++i) {
    queue.async([&, i] {
      const int now = ++concurrent;
      maxConcurrent = std::max(maxConcurrent.load(), now);
      if (i == 0) worker = std::this_thread::get_id();
      EXPECT_EQ(std::this_thread::get_id(), worker);
      seen.push_back(i);
      --concurrent;
    });
  }
  // Queued behind the 200 tasks, so its return means that they have all finished.
  const std::size_t count = queue.run([&] { return seen.size(); });
  EXPECT_EQ(count, 200u);
  EXPECT_EQ(maxConcurrent.load(), 1);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
  EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueueTest, RunReturnsValuesAndRethrows) {
  SerialQueue queue("test.run");
  EXPECT_EQ(queue.run([] { return 42; }), 42);
  EXPECT_EQ(queue.run([] { return std::string("text"); }), "text");
  EXPECT_THROW(queue.run([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_EQ(queue.run([] { return 7; }), 7) << "the queue survives a throwing task";
}

TEST(SerialQueueTest, RunFromTheQueuesOwnThreadRunsInline) {
  SerialQueue queue("test.reentry");
  // The inner run is called by a task on the worker. If it queued its work and waited, it would
  // wait for itself for ever; run inline it gives 5, and the outer task 5 + 1 = 6.
  const int value = queue.run([&] {
    EXPECT_TRUE(queue.isCurrent());
    return queue.run([] { return 5; }) + 1;
  });
  EXPECT_EQ(value, 6);
  EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, ShutdownFinishesQueuedWorkThenDropsNewWork) {
  std::atomic<int> done{0};
  auto queue = std::make_unique<SerialQueue>("test.shutdown");
  for (int i = 0; i < 100; ++i) queue->async([&] { ++done; });
  queue->shutdown();
  EXPECT_EQ(done.load(), 100);
  // Dropped without an error: the count stays at 100.
  queue->async([&] { ++done; });
  EXPECT_EQ(done.load(), 100);
  EXPECT_EQ(queue->run([] { return 3; }), 3) << "run after shut-down runs on the caller's thread";
  queue.reset();
}

// A task stuck in a call that does not return (a server that stopped answering) holds up neither
// the end of the queue nor its owner; a worker that finishes in time is joined as by shutdown().
TEST(SerialQueueTest, ShutdownWithinLeavesAStuckWorkerToItselfAndRunsNothingAfterIt) {
  // Shared and captured by value, so a worker left to itself still has a live counter.
  auto done = std::make_shared<std::atomic<int>>(0);
  {
    SerialQueue queue("test.intime");
    for (int i = 0; i < 100; ++i) queue.async([done] { ++*done; });
    EXPECT_TRUE(queue.shutdownWithin(std::chrono::seconds(10)));
    EXPECT_EQ(done->load(), 100);
  }

  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  std::promise<void> entered;
  auto queue = std::make_unique<SerialQueue>("test.stuck");
  // Holds the worker until the test sets answer. The shared future is copied into the task, which
  // therefore needs nothing of the queue object while it waits.
  queue->async([answered, &entered] {
    entered.set_value();
    answered.wait();
  });
  auto heldByTheNext = std::make_shared<int>(0);
  const std::weak_ptr<int> held = heldByTheNext;
  // The move leaves the task as the only owner, so held expires exactly when the task is
  // destroyed, run or not.
  queue->async([done, heldByTheNext = std::move(heldByTheNext)] { ++*done; });
  // Makes sure the worker is already inside the first task; otherwise the time limit could be
  // tested on a queue that is not stuck yet.
  entered.get_future().wait();

  EXPECT_FALSE(queue->shutdownWithin(std::chrono::milliseconds(50)));
  queue.reset();
  EXPECT_FALSE(held.expired()) << "the task behind the stuck one is released by the worker, not here";

  // The call returns at last: the worker ends, releasing the task it did not run.
  answer.set_value();
  // The worker was not joined, so its end can only be polled for. The limit makes a task that is
  // never released a failure instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!held.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(held.expired());
  EXPECT_EQ(done->load(), 100) << "nothing ran after the stuck task";
}

}  // namespace
}  // namespace kadenzo::runtime
