#pragma once

#include <atomic>

#include "runtime/Clock.h"

namespace kadenzo::runtime {

// A clock that moves only when told to. Reading is thread-safe; the wall clock starts at a fixed,
// realistic date so that formatted times are stable.
//
// advance() is time passing: both time lines move forward together. set() and stepWall() are a
// step of the wall clock alone (a clock correction, the user, a resume from suspend): the
// monotonic time does not move.
class ManualClock final : public Clock {
 public:
  // 2026-03-01 12:00:00 UTC.
  static constexpr double kDefaultStartSeconds = 1772366400.0;
  // Monotonic time starts some time after boot.
  static constexpr MonotonicTime kMonotonicStart = MonotonicTime(std::chrono::hours(1));

  explicit ManualClock(TimePoint start = timePointFromSecondsSince1970(kDefaultStartSeconds))
      : wall_(start), monotonic_(kMonotonicStart) {}

  [[nodiscard]] TimePoint now() const override { return wall_.load(); }
  [[nodiscard]] MonotonicTime monotonicNow() const override { return monotonic_.load(); }

  // Time passes; a negative `d` does nothing.
  void advance(Duration d) {
    if (d <= Duration::zero()) return;
    wall_.store(wall_.load() + d);
    monotonic_.store(monotonic_.load() + d);
  }
  // The wall clock is set or stepped by `d` (back when negative); monotonic time stays.
  void set(TimePoint wall) { wall_.store(wall); }
  void stepWall(Duration d) { wall_.store(wall_.load() + d); }

 private:
  std::atomic<TimePoint> wall_;
  std::atomic<MonotonicTime> monotonic_;
};

}  // namespace kadenzo::runtime
