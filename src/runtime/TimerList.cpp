/*
 * Keeps entries in an unsorted vector and finds the earliest by a linear scan. A caller takes one
 * with takeDue(), runs its task, then hands it to finishTick(), which puts a repeating timer back.
 * In between, nextDue() and activeCount() do not see that entry.
 */
#include "runtime/TimerList.h"

#include <algorithm>

namespace kadenzo::runtime {

TimerHandle TimerList::add(MonotonicTime due, Duration interval, Task task) {
  TimerHandle handle = TimerHandle::makeNew();
  // Zero stays zero, as it marks a one-shot task; 20 µs becomes 100 µs.
  if (interval != Duration::zero()) interval = std::max(interval, kMinimumInterval);
  entries_.push_back(Entry{due, nextSequence_++, std::move(task), handle, interval});
  return handle;
}

bool TimerList::takeDue(MonotonicTime limit, Entry& out) {
  std::erase_if(entries_, [](const Entry& e) { return e.handle.isCancelled(); });
  auto best = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->due > limit) continue;
    if (best == entries_.end() || it->due < best->due || (it->due == best->due && it->sequence < best->sequence)) {
      best = it;
    }
  }
  if (best == entries_.end()) return false;
  out = std::move(*best);
  entries_.erase(best);
  if (out.interval == Duration::zero()) out.handle.markFinished();
  return true;
}

void TimerList::finishTick(Entry& entry, MonotonicTime now) {
  if (entry.interval == Duration::zero() || entry.handle.isCancelled()) return;
  MonotonicTime next = entry.due + entry.interval;
  if (next <= now) {
    // Ticks whose time passed while this one ran (or while the queue was busy) are skipped.
    const auto missed = (now - entry.due) / entry.interval;
    // Due 0, interval 10, now 25: missed is 2, next is 30. At now 20 it is also 30, strictly
    // later.
    next = entry.due + (missed + 1) * entry.interval;
  }
  // The new sequence number puts this tick behind entries already waiting for the same due time.
  entries_.push_back(Entry{next, nextSequence_++, std::move(entry.task), std::move(entry.handle), entry.interval});
}

std::optional<MonotonicTime> TimerList::nextDue() const {
  std::optional<MonotonicTime> earliest;
  for (const Entry& e : entries_) {
    // Cancelled entries stay in the vector until the next takeDue().
    if (e.handle.isCancelled()) continue;
    if (!earliest || e.due < *earliest) earliest = e.due;
  }
  return earliest;
}

std::size_t TimerList::activeCount() const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.handle.isCancelled(); }));
}

}  // namespace kadenzo::runtime
