/*
 * Runs tasks against a hand-driven clock, so that long delays pass without real waiting. Posting
 * stamps a task with a due time on that clock; runPending and advance both go through advanceTo,
 * which moves the clock from one due time to the next. Only runUntil uses real time, to wait for
 * other threads. Tasks run with the mutex released, so they may post.
 */
#include "runtime/ManualMainQueue.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace kadenzo::runtime {

namespace {
// A test whose tasks keep re-posting themselves for "now" would otherwise never return.
constexpr std::size_t kMaxTasksPerCall = 1'000'000;
}  // namespace

ManualMainQueue::ManualMainQueue(ManualClock& clock) : clock_(clock), mainThread_(std::this_thread::get_id()) {}

ManualMainQueue::~ManualMainQueue() = default;

TimerHandle ManualMainQueue::enqueue(MonotonicTime due, Duration interval, Task task) {
  TimerHandle handle;
  {
    std::lock_guard lock(mutex_);
    handle = timers_.add(due, interval, std::move(task));
  }
  posted_.notify_all();
  return handle;
}

void ManualMainQueue::post(Task task) { enqueue(clock_.monotonicNow(), Duration::zero(), std::move(task)); }

TimerHandle ManualMainQueue::postAfter(Duration delay, Task task) {
  return enqueue(clock_.monotonicNow() + std::max(delay, Duration::zero()), Duration::zero(), std::move(task));
}

TimerHandle ManualMainQueue::repeatEvery(Duration interval, Task task) {
  const Duration step = std::max(interval, TimerList::kMinimumInterval);
  return enqueue(clock_.monotonicNow() + step, step, std::move(task));
}

bool ManualMainQueue::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

std::size_t ManualMainQueue::runPending() { return advanceTo(clock_.monotonicNow()); }

std::size_t ManualMainQueue::advance(Duration d) {
  return advanceTo(clock_.monotonicNow() + std::max(d, Duration::zero()));
}

std::size_t ManualMainQueue::advanceTo(MonotonicTime target) {
  assert(isMainThread() && "ManualMainQueue runs tasks on the thread that created it");
  std::size_t ran = 0;
  TimerList::Entry entry;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Compared with the target, not the present time. From 0 s, advance(10 s) with tasks at 3 s
      // and 7 s runs each at its time and ends at 10 s; if the first posts another with a 2 s
      // delay, that one runs at 5 s, between them.
      if (!timers_.takeDue(target, entry)) break;
    }
    // Time passes up to the task's due time (a task may itself have moved the clock further).
    if (entry.due > clock_.monotonicNow()) clock_.advance(entry.due - clock_.monotonicNow());
    entry.task();
    if (entry.interval != Duration::zero()) {
      std::lock_guard lock(mutex_);
      timers_.finishTick(entry, clock_.monotonicNow());
    }
    // The entry outlives the iteration, so it is emptied here, outside the lock: a capture whose
    // destructor posts would deadlock if destroyed under it.
    entry = {};
    if (++ran >= kMaxTasksPerCall) {
      throw std::runtime_error("ManualMainQueue: tasks keep posting work for now; giving up");
    }
  }
  if (clock_.monotonicNow() < target) clock_.advance(target - clock_.monotonicNow());
  return ran;
}

bool ManualMainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + realTimeout;
  for (;;) {
    runPending();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    const MonotonicTime now = clock_.monotonicNow();
    const auto hasDue = [&] {
      const auto next = timers_.nextDue();
      return next && *next <= now;
    };
    if (std::chrono::steady_clock::now() >= deadline) {
      // runPending locks this mutex itself. The last pass catches tasks posted just before the
      // deadline.
      lock.unlock();
      runPending();
      return done();
    }
    // Wake on a post, or re-check `done` now and then: other threads may change what it reads
    // without posting anything.
    const auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
    // The condition is checked before sleeping, so a post that arrived after runPending is not
    // missed. A task due later in virtual time does not end the wait.
    posted_.wait_until(lock, slice, hasDue);
  }
}

std::size_t ManualMainQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return timers_.activeCount();
}

}  // namespace kadenzo::runtime
