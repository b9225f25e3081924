#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "runtime/Clock.h"

namespace kadenzo::runtime {

// Handle of a delayed task or a repeating timer. Copies share one timer. Cancelling is
// idempotent and thread-safe; a cancelled task never starts (a tick already running finishes).
// Dropping the handle does not cancel.
class TimerHandle {
 public:
  TimerHandle() = default;

  void cancel() const {
    if (state_) state_->cancelled.store(true);
  }
  // True while the task may still run: not cancelled and, for a one-shot task, not yet run.
  [[nodiscard]] bool isActive() const {
    return state_ && !state_->cancelled.load() && !state_->finished.load();
  }

  // For MainQueue implementations.
  static TimerHandle makeNew() {
    TimerHandle h;
    h.state_ = std::make_shared<State>();
    return h;
  }
  [[nodiscard]] bool isCancelled() const { return state_ && state_->cancelled.load(); }
  void markFinished() const {
    if (state_) state_->finished.store(true);
  }

 private:
  struct State {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
  };
  std::shared_ptr<State> state_;
};

// The main thread's task queue. All application state lives on the main thread; other threads
// reach it only by posting here.
//
// Threads: post, postAfter and repeatEvery may be called from any thread; tasks always run on the
// main thread, one at a time. Tasks posted with the same due time run in posting order.
//
// Time: delays and intervals are measured on monotonic time (a step of the wall clock moves no
// task); no task runs before its delay. Every implementation passes the conformance suite in
// tests/support/MainQueueConformance.h.
class MainQueue {
 public:
  using Task = std::function<void()>;

  virtual ~MainQueue() = default;

  // Runs `task` on the main thread in a later turn, also when called from the main thread.
  virtual void post(Task task) = 0;
  // Runs `task` once after `delay`, unless cancelled first.
  virtual TimerHandle postAfter(Duration delay, Task task) = 0;
  // Runs `task` every `interval` (first tick one interval from now) until cancelled, at a fixed
  // rate. When a tick ends after later ticks were due (the tick or the queue was busy that long),
  // those ticks are skipped, not run back to back: the next one is the next due point of the rate.
  virtual TimerHandle repeatEvery(Duration interval, Task task) = 0;
  // True on the thread that runs this queue's tasks.
  [[nodiscard]] virtual bool isMainThread() const = 0;
};

}  // namespace kadenzo::runtime
