#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "runtime/MainQueue.h"
#include "runtime/ManualClock.h"
#include "runtime/TimerList.h"

namespace kadenzo::runtime {

// A main queue on virtual time, for tests. Nothing runs until the test asks: runPending() runs
// what is due now, advance() moves the clock and runs every task that falls due on the way, in
// due-time order (ties in posting order), with the clock advanced to each task's due time while it
// runs. Tasks are timed on the clock's monotonic time (a step of the wall clock moves no task),
// with the timer rules of TimerList.
//
// Threads: posting is thread-safe. The thread that creates the queue is the main thread; only it
// may run tasks.
class ManualMainQueue final : public MainQueue {
 public:
  explicit ManualMainQueue(ManualClock& clock);
  ~ManualMainQueue() override;
  ManualMainQueue(const ManualMainQueue&) = delete;
  ManualMainQueue& operator=(const ManualMainQueue&) = delete;

  void post(Task task) override;
  TimerHandle postAfter(Duration delay, Task task) override;
  TimerHandle repeatEvery(Duration interval, Task task) override;
  [[nodiscard]] bool isMainThread() const override;

  // Runs every task due at the current time, including tasks those tasks post for now.
  // Returns how many ran.
  std::size_t runPending();
  // Moves the clock forward by `d`, running what falls due on the way. Returns how many ran.
  std::size_t advance(Duration d);
  // For tests whose work crosses real threads: runs pending tasks until `done` holds, waiting up
  // to `realTimeout` of real time for other threads to post. Virtual time does not move.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds realTimeout = std::chrono::milliseconds(5000));

  // Tasks waiting (delayed and repeating ones included, cancelled ones excluded).
  [[nodiscard]] std::size_t pendingCount() const;
  [[nodiscard]] ManualClock& clock() const { return clock_; }

 private:
  TimerHandle enqueue(MonotonicTime due, Duration interval, Task task);
  // Runs every task due at or before `target` (monotonic time), then moves the clock there.
  std::size_t advanceTo(MonotonicTime target);

  ManualClock& clock_;
  const std::thread::id mainThread_;

  mutable std::mutex mutex_;  // guards timers_
  std::condition_variable posted_;
  TimerList timers_;
};

}  // namespace kadenzo::runtime
