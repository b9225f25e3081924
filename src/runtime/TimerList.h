#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "runtime/Clock.h"
#include "runtime/MainQueue.h"

namespace kadenzo::runtime {

// The tasks and timers of a main queue on monotonic time, and the rules every main queue shares:
// - tasks run in due-time order, tasks with the same due time in the order they were added;
// - a cancelled task is dropped before it runs; a one-shot task counts as finished once it starts;
// - a repeating timer runs at a fixed rate on the grid of its first due time; when a tick ends
//   after later grid points have passed (the queue was busy, or time jumped ahead), those ticks
//   are skipped, not run one after another: the next tick is the first grid point after the end.
//
// Threads: not synchronised; the owning queue guards it with its own lock and runs the tasks
// without holding that lock (see takeDue() and finishTick()).
class TimerList {
 public:
  using Task = std::function<void()>;

  struct Entry {
    MonotonicTime due;
    std::uint64_t sequence = 0;
    Task task;
    TimerHandle handle;
    Duration interval{};  // zero for a one-shot task
  };

  // Adds a one-shot task (`interval` zero) or a repeating timer whose first tick is `due`.
  TimerHandle add(MonotonicTime due, Duration interval, Task task);

  // Moves the earliest entry due at or before `limit` into `out`; false when nothing is due.
  // A one-shot task is marked finished here, before it runs.
  [[nodiscard]] bool takeDue(MonotonicTime limit, Entry& out);

  // After the task of `entry` ran, ending at `now`: a repeating timer that the tick did not cancel
  // is moved back in for its next grid point after `now`. Anything else stays with the caller,
  // who destroys it after releasing its lock (a task's captures may post when they go).
  void finishTick(Entry& entry, MonotonicTime now);

  // The due time of the earliest entry that is not cancelled.
  [[nodiscard]] std::optional<MonotonicTime> nextDue() const;
  // Entries not cancelled (one-shot tasks not yet taken and repeating timers).
  [[nodiscard]] std::size_t activeCount() const;

  // The shortest interval a repeating timer may have: a zero interval would tick forever at one
  // instant.
  static constexpr Duration kMinimumInterval = std::chrono::microseconds(100);

 private:
  std::vector<Entry> entries_;
  std::uint64_t nextSequence_ = 0;
};

}  // namespace kadenzo::runtime
