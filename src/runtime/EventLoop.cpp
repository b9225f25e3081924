#include "runtime/EventLoop.h"

#include <algorithm>
#include <cassert>

namespace kadenzo::runtime {

namespace {
using SteadyDuration = std::chrono::steady_clock::duration;
constexpr auto kRecheckInterval = std::chrono::milliseconds(10);
}  // namespace

EventLoop::EventLoop() : mainThread_(std::this_thread::get_id()) {}

EventLoop::~EventLoop() = default;

TimerHandle EventLoop::enqueue(SteadyTime due, SteadyDuration interval, Task task) {
  TimerHandle handle = TimerHandle::makeNew();
  {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{due, nextSequence_++, std::move(task), handle, interval});
  }
  wake_.notify_all();
  return handle;
}

void EventLoop::post(Task task) {
  enqueue(std::chrono::steady_clock::now(), SteadyDuration::zero(), std::move(task));
}

TimerHandle EventLoop::postAfter(Duration delay, Task task) {
  const auto d = std::chrono::duration_cast<SteadyDuration>(std::max(delay, Duration::zero()));
  return enqueue(std::chrono::steady_clock::now() + d, SteadyDuration::zero(), std::move(task));
}

TimerHandle EventLoop::repeatEvery(Duration interval, Task task) {
  const auto d = std::max(std::chrono::duration_cast<SteadyDuration>(interval),
                          SteadyDuration(std::chrono::microseconds(100)));
  return enqueue(std::chrono::steady_clock::now() + d, d, std::move(task));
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
  loop(nullptr, SteadyTime::max());
}

void EventLoop::runFor(SteadyDuration d) {
  loop(nullptr, std::chrono::steady_clock::now() + d);
}

bool EventLoop::runUntil(const std::function<bool()>& done, SteadyDuration timeout) {
  if (done()) return true;
  loop(done, std::chrono::steady_clock::now() + timeout);
  return done();
}

void EventLoop::loop(const std::function<bool()>& stop, SteadyTime deadline) {
  assert(isMainThread() && "EventLoop runs on the thread that created it");
  const bool hasStopCondition = static_cast<bool>(stop);
  for (;;) {
    Entry entry;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (quitRequested_) {
          quitRequested_ = false;
          return;
        }
        std::erase_if(entries_, [](const Entry& e) { return e.handle.isCancelled(); });
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        auto best = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
          return a.due < b.due || (a.due == b.due && a.sequence < b.sequence);
        });
        if (best != entries_.end() && best->due <= now) {
          entry = std::move(*best);
          entries_.erase(best);
          break;
        }
        // Only a caller's stop condition needs polling; otherwise sleep until the next task is
        // due, a post or quit() wakes the loop, or the deadline passes.
        SteadyTime wakeAt = hasStopCondition ? std::min(deadline, now + kRecheckInterval) : deadline;
        if (best != entries_.end()) wakeAt = std::min(wakeAt, best->due);
        if (wakeAt == SteadyTime::max()) {
          wake_.wait(lock);
        } else {
          wake_.wait_until(lock, wakeAt);
        }
        if (hasStopCondition) {
          lock.unlock();
          if (stop()) return;
          lock.lock();
        }
      }
    }
    if (entry.interval == SteadyDuration::zero()) {
      entry.handle.markFinished();
      entry.task();
    } else {
      entry.task();
      if (!entry.handle.isCancelled()) {
        // Fixed rate; ticks missed while the loop was busy are skipped, not bunched.
        SteadyTime next = entry.due + entry.interval;
        const auto now = std::chrono::steady_clock::now();
        while (next <= now) next += entry.interval;
        std::lock_guard lock(mutex_);
        entries_.push_back(Entry{next, nextSequence_++, std::move(entry.task), entry.handle, entry.interval});
      }
    }
    if (hasStopCondition && stop()) return;
  }
}

}  // namespace kadenzo::runtime
