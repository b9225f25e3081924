/*
 * Runs queued tasks and timers on one thread and sleeps between them. The posting functions reduce
 * to a due time and an interval for enqueue; run, runFor and runUntil choose the deadline and stop
 * condition for loop. The mutex is released while a task or stop condition runs, so both may post
 * or quit.
 */
#include "runtime/EventLoop.h"

#include <algorithm>
#include <cassert>

namespace kadenzo::runtime {

namespace {
constexpr auto kRecheckInterval = std::chrono::milliseconds(10);

MonotonicTime steadyNow() { return std::chrono::steady_clock::now(); }
}  // namespace

EventLoop::EventLoop() : mainThread_(std::this_thread::get_id()) {}

EventLoop::~EventLoop() = default;

TimerHandle EventLoop::enqueue(MonotonicTime due, Duration interval, Task task) {
  TimerHandle handle;
  {
    std::lock_guard lock(mutex_);
    handle = timers_.add(due, interval, std::move(task));
  }
  wake_.notify_all();
  return handle;
}

void EventLoop::post(Task task) { enqueue(steadyNow(), Duration::zero(), std::move(task)); }

TimerHandle EventLoop::postAfter(Duration delay, Task task) {
  return enqueue(steadyNow() + std::max(delay, Duration::zero()), Duration::zero(), std::move(task));
}

TimerHandle EventLoop::repeatEvery(Duration interval, Task task) {
  const Duration step = std::max(interval, TimerList::kMinimumInterval);
  return enqueue(steadyNow() + step, step, std::move(task));
}

bool EventLoop::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

void EventLoop::quit() {
  {
    std::lock_guard lock(mutex_);
    quitRequested_ = true;
  }
  wake_.notify_all();
}

void EventLoop::run() {
  // A quit() that came before run() ends this run at once: it is consumed, not reset.
  loop(nullptr, MonotonicTime::max());
}

void EventLoop::runFor(std::chrono::steady_clock::duration d) { loop(nullptr, steadyNow() + d); }

bool EventLoop::runUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration timeout) {
  if (done()) return true;
  loop(done, steadyNow() + timeout);
  // Asked again because loop also returns on quit() or at the deadline.
  return done();
}

void EventLoop::loop(const std::function<bool()>& stop, MonotonicTime deadline) {
  assert(isMainThread() && "EventLoop runs on the thread that created it");
  const bool hasStopCondition = static_cast<bool>(stop);
  for (;;) {
    TimerList::Entry entry;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (quitRequested_) {
          // One quit() ends one loop; left set, the flag would end the next one too.
          quitRequested_ = false;
          return;
        }
        const MonotonicTime now = steadyNow();
        // Tested before taking a task: once the deadline passes, due tasks stay queued for a later
        // run.
        if (now >= deadline) return;
        if (timers_.takeDue(now, entry)) break;
        // Only a caller's stop condition needs polling; otherwise sleep until the next task is
        // due, a post or quit() wakes the loop, or the deadline passes.
        MonotonicTime wakeAt = hasStopCondition ? std::min(deadline, now + kRecheckInterval) : deadline;
        // With a stop condition, 50 ms left and a timer due in 4 ms, the wait is min(50, 10, 4) =
        // 4 ms.
        if (const auto next = timers_.nextDue()) wakeAt = std::min(wakeAt, *next);
        if (wakeAt == MonotonicTime::max()) {
          wake_.wait(lock);
        } else {
          wake_.wait_until(lock, wakeAt);
        }
        if (hasStopCondition) {
          // The stop condition may post, which takes this mutex. A post made meanwhile is not
          // missed, since the list is read again before the next wait.
          lock.unlock();
          if (stop()) return;
          lock.lock();
        }
      }
    }
    entry.task();
    if (entry.interval != Duration::zero()) {
      std::lock_guard lock(mutex_);
      timers_.finishTick(entry, steadyNow());
    }
    // Drops this entry's task outside the lock and before the stop condition is asked.
    entry = {};
    if (hasStopCondition && stop()) return;
  }
}

}  // namespace kadenzo::runtime
