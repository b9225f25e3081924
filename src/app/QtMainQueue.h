#pragma once

#include <QObject>

#include "runtime/MainQueue.h"

namespace kadenzo::app {

// The main queue on the Qt event loop of the thread that creates it (the GUI thread): posted tasks
// are queued events of this object, delayed and repeating tasks are precise Qt timers started on
// that thread. A repeating timer that falls behind skips the ticks it missed.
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
  // Starts the timer of a delayed or repeating task; main thread.
  void startTimer(runtime::TimerHandle handle, runtime::Duration delay, runtime::Duration interval, Task task);
};

}  // namespace kadenzo::app
