#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "runtime/MainQueue.h"

namespace kadenzo::app {

// The main queue on the Qt event loop of the thread that creates it (the GUI thread): posted tasks
// are queued events of this object. Delayed and repeating tasks wait in one schedule ordered by due
// time (then by posting), served by a single precise Qt timer armed for the earliest of them, so
// the rounding of Qt's whole-millisecond timers never changes their order. A repeating timer that
// falls behind skips the ticks it missed.
//
// Threads: post, postAfter and repeatEvery from any thread; tasks run on the creating thread, one at
// a time, tasks posted for the same time in posting order. Tasks still queued when the queue is
// destroyed never run.
class QtMainQueue final : public QObject, public runtime::MainQueue {
  Q_OBJECT

 public:
  explicit QtMainQueue(QObject* parent = nullptr);
  ~QtMainQueue() override;

  void post(Task task) override;
  runtime::TimerHandle postAfter(runtime::Duration delay, Task task) override;
  runtime::TimerHandle repeatEvery(runtime::Duration interval, Task task) override;
  [[nodiscard]] bool isMainThread() const override;

 private:
  using Clock = std::chrono::steady_clock;
  struct Scheduled {
    runtime::TimerHandle handle;
    std::shared_ptr<Task> task;
    runtime::Duration interval;  // zero for a task that runs once
  };
  // Due time, then the order of scheduling.
  using Slot = std::pair<Clock::time_point, std::uint64_t>;

  // Puts a delayed or repeating task into the schedule; main thread.
  void schedule(Clock::time_point due, Scheduled entry);
  // Runs every task that is due, in due order, then arms the timer for the next one; main thread.
  void runDue();
  void arm();

  std::map<Slot, Scheduled> schedule_;
  std::uint64_t nextSlot_ = 0;
  QTimer timer_;
};

}  // namespace kadenzo::app
