#include "app/QtMainQueue.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <limits>
#include <memory>

namespace kadenzo::app {

namespace {

// Qt timers count whole milliseconds: a delay is rounded up, so that a task never runs early.
int milliseconds(runtime::Duration d) {
  using namespace std::chrono;
  if (d <= runtime::Duration::zero()) return 0;
  const auto ms = ceil<std::chrono::milliseconds>(d).count();
  if (ms > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(ms);
}

}  // namespace

QtMainQueue::QtMainQueue(QObject* parent) : QObject(parent) {}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::post(Task task) {
  QMetaObject::invokeMethod(this, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

runtime::TimerHandle QtMainQueue::postAfter(runtime::Duration delay, Task task) {
  auto handle = runtime::TimerHandle::makeNew();
  // The delay counts from now, not from when the main thread gets to start the timer.
  const auto due = std::chrono::steady_clock::now() + delay;
  QMetaObject::invokeMethod(
      this,
      [this, handle, due, task = std::move(task)]() mutable {
        const auto left = std::chrono::duration_cast<runtime::Duration>(due - std::chrono::steady_clock::now());
        startTimer(handle, left, runtime::Duration::zero(), std::move(task));
      },
      Qt::QueuedConnection);
  return handle;
}

runtime::TimerHandle QtMainQueue::repeatEvery(runtime::Duration interval, Task task) {
  auto handle = runtime::TimerHandle::makeNew();
  QMetaObject::invokeMethod(
      this,
      [this, handle, interval, task = std::move(task)]() mutable {
        startTimer(handle, interval, interval, std::move(task));
      },
      Qt::QueuedConnection);
  return handle;
}

bool QtMainQueue::isMainThread() const { return QThread::currentThread() == thread(); }

void QtMainQueue::startTimer(runtime::TimerHandle handle, runtime::Duration delay, runtime::Duration interval,
                             Task task) {
  if (handle.isCancelled()) return;
  const bool repeating = interval > runtime::Duration::zero();
  if (!repeating && delay <= runtime::Duration::zero()) {
    // Already due: run in this turn, so it keeps its place among the tasks posted around it.
    handle.markFinished();
    task();
    return;
  }
  auto* timer = new QTimer(this);
  timer->setTimerType(Qt::PreciseTimer);
  timer->setSingleShot(!repeating);
  timer->setInterval(milliseconds(repeating ? interval : delay));
  auto shared = std::make_shared<Task>(std::move(task));
  connect(timer, &QTimer::timeout, this, [timer, handle, repeating, shared] {
    if (handle.isCancelled()) {
      timer->stop();
      timer->deleteLater();
      return;
    }
    if (!repeating) {
      handle.markFinished();
      timer->deleteLater();
    }
    (*shared)();
  });
  timer->start();
}

}  // namespace kadenzo::app
