#include "runtime/ManualMainQueue.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace kadenzo::runtime {

namespace {
// A test whose tasks keep re-posting themselves for "now" would otherwise never return.
constexpr std::size_t kMaxTasksPerCall = 1'000'000;
}  // namespace

ManualMainQueue::ManualMainQueue(ManualClock& clock)
    : clock_(clock), mainThread_(std::this_thread::get_id()) {}

ManualMainQueue::~ManualMainQueue() = default;

TimerHandle ManualMainQueue::enqueue(TimePoint due, Duration interval, Task task) {
  TimerHandle handle = TimerHandle::makeNew();
  {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{due, nextSequence_++, std::move(task), handle, interval});
  }
  posted_.notify_all();
  return handle;
}

void ManualMainQueue::post(Task task) { enqueue(clock_.now(), Duration::zero(), std::move(task)); }

TimerHandle ManualMainQueue::postAfter(Duration delay, Task task) {
  return enqueue(clock_.now() + std::max(delay, Duration::zero()), Duration::zero(), std::move(task));
}

TimerHandle ManualMainQueue::repeatEvery(Duration interval, Task task) {
  // A zero interval would make one advance() spin forever.
  const Duration step = std::max(interval, Duration(std::chrono::microseconds(1)));
  return enqueue(clock_.now() + step, step, std::move(task));
}

bool ManualMainQueue::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

bool ManualMainQueue::takeNext(TimePoint limit, Entry& out) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [](const Entry& e) { return e.handle.isCancelled(); });
  auto best = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->due > limit) continue;
    if (best == entries_.end() || it->due < best->due ||
        (it->due == best->due && it->sequence < best->sequence)) {
      best = it;
    }
  }
  if (best == entries_.end()) return false;
  out = std::move(*best);
  entries_.erase(best);
  return true;
}

void ManualMainQueue::runEntry(Entry& entry) {
  if (entry.due > clock_.now()) clock_.set(entry.due);
  if (entry.interval == Duration::zero()) {
    entry.handle.markFinished();
    entry.task();
    return;
  }
  // Repeating: run, then schedule the next tick unless the tick cancelled its own timer.
  entry.task();
  if (entry.handle.isCancelled()) return;
  {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{entry.due + entry.interval, nextSequence_++, std::move(entry.task),
                             entry.handle, entry.interval});
  }
}

std::size_t ManualMainQueue::runPending() { return advanceTo(clock_.now()); }

std::size_t ManualMainQueue::advance(Duration d) { return advanceTo(clock_.now() + d); }

std::size_t ManualMainQueue::advanceTo(TimePoint target) {
  assert(isMainThread() && "ManualMainQueue runs tasks on the thread that created it");
  std::size_t ran = 0;
  Entry entry;
  while (takeNext(target, entry)) {
    runEntry(entry);
    if (++ran >= kMaxTasksPerCall) {
      throw std::runtime_error("ManualMainQueue: tasks keep posting work for now; giving up");
    }
  }
  if (clock_.now() < target) clock_.set(target);
  return ran;
}

bool ManualMainQueue::runUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds realTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + realTimeout;
  for (;;) {
    runPending();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    const TimePoint now = clock_.now();
    const auto hasDue = [&] {
      return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.due <= now && !e.handle.isCancelled();
      });
    };
    if (std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      runPending();
      return done();
    }
    // Wake on a post, or re-check `done` now and then: other threads may change what it reads
    // without posting anything.
    const auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
    posted_.wait_until(lock, slice, hasDue);
  }
}

std::size_t ManualMainQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      entries_.begin(), entries_.end(), [](const Entry& e) { return !e.handle.isCancelled(); }));
}

}  // namespace kadenzo::runtime
