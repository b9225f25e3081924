// The shared main-queue behaviour, run against the manual queue (virtual time) and the plain event
// loop (real time).

#include "support/MainQueueConformance.h"

#include <thread>

#include "runtime/EventLoop.h"
#include "runtime/ManualClock.h"
#include "runtime/ManualMainQueue.h"

namespace kadenzo::testing {
namespace {

// Runs the suite in virtual time: both run methods go through the manual queue, which moves the
// clock itself, so no case waits for real.
struct ManualMainQueueDriver {
  static constexpr runtime::Duration kUnit = std::chrono::milliseconds(10);

  runtime::MainQueue& queue() { return mainQueue; }
  [[nodiscard]] runtime::MonotonicTime now() const { return clock.monotonicNow(); }
  void runFor(runtime::Duration d) { mainQueue.advance(d); }
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return mainQueue.runUntil(done, timeout);
  }
  // Moves the clock past the queue, so tasks come due while nothing runs them, as when one task
  // holds the thread for long.
  void occupy(runtime::Duration d) { clock.advance(d); }

  runtime::ManualClock clock;
  // Must stay below clock: members are initialised in declaration order, and the queue is built on
  // the clock.
  runtime::ManualMainQueue mainQueue{clock};
};

// Runs the same suite in real time, so now() reads the steady clock and every run method takes as
// long as it says.
struct EventLoopDriver {
  static constexpr runtime::Duration kUnit = std::chrono::milliseconds(20);

  runtime::MainQueue& queue() { return loop; }
  [[nodiscard]] runtime::MonotonicTime now() const { return std::chrono::steady_clock::now(); }
  void runFor(runtime::Duration d) { loop.runFor(d); }
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return loop.runUntil(done, timeout);
  }
  // Blocks the calling thread itself, so the loop it drives gets no turn meanwhile.
  void occupy(runtime::Duration d) { std::this_thread::sleep_for(d); }

  runtime::EventLoop loop;
};

INSTANTIATE_TYPED_TEST_SUITE_P(ManualMainQueue, MainQueueConformance, ::testing::Types<ManualMainQueueDriver>);
INSTANTIATE_TYPED_TEST_SUITE_P(EventLoop, MainQueueConformance, ::testing::Types<EventLoopDriver>);

}  // namespace
}  // namespace kadenzo::testing
