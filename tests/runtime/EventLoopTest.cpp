#include "runtime/EventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kadenzo::runtime {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// What every main queue does is in the conformance suite (MainQueueConformanceTest.cpp); these
// are the loop's own controls. They assert only on order and outcome, never on durations.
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

TEST(EventLoopTest, RunUntilSaysWhetherTheConditionHeld) {
  EventLoop loop;
  bool ran = false;
  loop.postAfter(milliseconds(5), [&] { ran = true; });
  EXPECT_TRUE(loop.runUntil([&] { return ran; }, seconds(10)));
  EXPECT_FALSE(loop.runUntil([] { return false; }, milliseconds(20)));
}

}  // namespace
}  // namespace kadenzo::runtime
