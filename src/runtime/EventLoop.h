#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/MainQueue.h"

namespace kadenzo::runtime {

// A plain main loop for headless programs and integration tests: tasks and timers on the thread
// that created the loop, timed by the steady clock.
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
  using SteadyTime = std::chrono::steady_clock::time_point;
  struct Entry {
    SteadyTime due;
    std::uint64_t sequence;
    Task task;
    TimerHandle handle;
    std::chrono::steady_clock::duration interval{};
  };

  TimerHandle enqueue(SteadyTime due, std::chrono::steady_clock::duration interval, Task task);
  // Runs tasks until `stop` (when given) holds or `deadline` passes.
  void loop(const std::function<bool()>& stop, SteadyTime deadline);

  const std::thread::id mainThread_;
  std::mutex mutex_;  // guards entries_, nextSequence_, quitRequested_
  std::condition_variable wake_;
  std::vector<Entry> entries_;
  std::uint64_t nextSequence_ = 0;
  bool quitRequested_ = false;
};

}  // namespace kadenzo::runtime
