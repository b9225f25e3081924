#include "app/QtMainQueue.h"

#include <QMetaObject>
#include <QThread>
#include <limits>

namespace kadenzo::app {

namespace {

// Qt timers count whole milliseconds: a wait is rounded up, so that a task never runs early.
int milliseconds(runtime::Duration d) {
  using namespace std::chrono;
  if (d <= runtime::Duration::zero()) return 0;
  const auto ms = ceil<std::chrono::milliseconds>(d).count();
  if (ms > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(ms);
}

}  // namespace

QtMainQueue::QtMainQueue(QObject* parent) : QObject(parent) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { runDue(); });
}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::post(Task task) {
  QMetaObject::invokeMethod(this, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

runtime::TimerHandle QtMainQueue::postAfter(runtime::Duration delay, Task task) {
  auto handle = runtime::TimerHandle::makeNew();
  // The delay counts from now, not from when the main thread gets to schedule the task.
  const auto due = Clock::now() + std::max(delay, runtime::Duration::zero());
  QMetaObject::invokeMethod(
      this,
      [this, handle, due, task = std::move(task)]() mutable {
        schedule(due, {handle, std::make_shared<Task>(std::move(task)), runtime::Duration::zero()});
      },
      Qt::QueuedConnection);
  return handle;
}

runtime::TimerHandle QtMainQueue::repeatEvery(runtime::Duration interval, Task task) {
  auto handle = runtime::TimerHandle::makeNew();
  // An interval below a microsecond would spin the loop; it counts as one.
  const auto step = std::max(interval, runtime::Duration(std::chrono::microseconds(1)));
  const auto due = Clock::now() + step;
  QMetaObject::invokeMethod(
      this,
      [this, handle, due, step, task = std::move(task)]() mutable {
        schedule(due, {handle, std::make_shared<Task>(std::move(task)), step});
      },
      Qt::QueuedConnection);
  return handle;
}

bool QtMainQueue::isMainThread() const { return QThread::currentThread() == thread(); }

void QtMainQueue::schedule(Clock::time_point due, Scheduled entry) {
  if (entry.handle.isCancelled()) return;
  schedule_.emplace(Slot{due, nextSlot_++}, std::move(entry));
  // A task already due runs in this turn, so it keeps its place among the tasks posted around it.
  runDue();
}

void QtMainQueue::runDue() {
  const auto now = Clock::now();
  while (!schedule_.empty() && schedule_.begin()->first.first <= now) {
    // Taken out before it runs: a task may cancel others, or spin a nested event loop that comes
    // back here.
    auto node = schedule_.extract(schedule_.begin());
    const Clock::time_point due = node.key().first;
    Scheduled& entry = node.mapped();
    if (entry.handle.isCancelled()) continue;
    if (entry.interval == runtime::Duration::zero()) {
      entry.handle.markFinished();
      (*entry.task)();
      continue;
    }
    (*entry.task)();
    if (entry.handle.isCancelled()) continue;
    // Fixed rate: the next due point after the tick ended; the ones it ran past are skipped.
    auto next = due + entry.interval;
    const auto ended = Clock::now();
    if (next <= ended) next += entry.interval * ((ended - next) / entry.interval + 1);
    schedule_.emplace(Slot{next, nextSlot_++}, std::move(entry));
  }
  arm();
}

void QtMainQueue::arm() {
  if (schedule_.empty()) {
    timer_.stop();
    return;
  }
  timer_.start(milliseconds(schedule_.begin()->first.first - Clock::now()));
}

}  // namespace kadenzo::app
