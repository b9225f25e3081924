#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "runtime/MainQueue.h"
#include "runtime/TimerList.h"

namespace kadenzo::runtime {

// A plain main loop for headless programs and integration tests: tasks and timers on the thread
// that created the loop, timed by the steady clock (monotonic time), with the timer rules of
// TimerList.
//
// Threads: post, postAfter, repeatEvery and quit are thread-safe. run, runFor and runUntil must be
// called on the thread that created the loop.
class EventLoop final : public MainQueue {
 public:
  EventLoop();
  ~EventLoop() override;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  void post(Task task) override;
  TimerHandle postAfter(Duration delay, Task task) override;
  TimerHandle repeatEvery(Duration interval, Task task) override;
  [[nodiscard]] bool isMainThread() const override;

  // Runs until quit() is called.
  void run();
  void quit();
  // Runs for `d` of real time.
  void runFor(std::chrono::steady_clock::duration d);
  // Runs until `done` holds (checked after every task and at least every 10 ms) or `timeout`
  // passes; returns whether `done` held.
  bool runUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration timeout);

 private:
  TimerHandle enqueue(MonotonicTime due, Duration interval, Task task);
  // Runs tasks until `stop` (when given) holds or `deadline` passes.
  void loop(const std::function<bool()>& stop, MonotonicTime deadline);

  const std::thread::id mainThread_;
  std::mutex mutex_;  // guards timers_, quitRequested_
  std::condition_variable wake_;
  TimerList timers_;
  bool quitRequested_ = false;
};

}  // namespace kadenzo::runtime
