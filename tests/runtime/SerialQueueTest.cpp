#include "runtime/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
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
  queue->async([&] { ++done; });
  EXPECT_EQ(done.load(), 100);
  EXPECT_EQ(queue->run([] { return 3; }), 3) << "run after shut-down runs on the caller's thread";
  queue.reset();
}

}  // namespace
}  // namespace kadenzo::runtime
