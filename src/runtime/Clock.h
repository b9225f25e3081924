#pragma once

#include <chrono>
#include <limits>
#include <type_traits>

namespace kadenzo::runtime {

// Two time lines, as the rest of the system sees them:
// - wall time (TimePoint): the calendar date and time of day. It may jump back or forward at any
//   moment (a clock correction, the user, a resume from suspend). Only what is stored or shown as
//   a date or a log time reads it.
// - monotonic time (MonotonicTime): never jumps. Every interval, throttle, time-out, silence and
//   timer is measured on it.
using TimePoint = std::chrono::system_clock::time_point;
using MonotonicTime = std::chrono::steady_clock::time_point;
using Duration = std::chrono::system_clock::duration;
using Seconds = std::chrono::duration<double>;

static_assert(std::is_same_v<Duration, std::chrono::steady_clock::duration>,
              "one duration type serves both time lines");

// Every component asks an injected Clock; nothing reads the system clocks directly, so tests can
// drive both time lines by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  // Thread-safe in every implementation.
  [[nodiscard]] virtual TimePoint now() const = 0;
  [[nodiscard]] virtual MonotonicTime monotonicNow() const = 0;
};

class SystemClock final : public Clock {
 public:
  [[nodiscard]] TimePoint now() const override { return std::chrono::system_clock::now(); }
  [[nodiscard]] MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
};

// Seconds as a double, the unit of every configured interval. Values beyond what a Duration holds
// saturate at its ends; NaN gives zero.
[[nodiscard]] constexpr Duration fromSeconds(double seconds) {
  using Rep = Duration::rep;
  const double ticks = seconds * static_cast<double>(Duration::period::den) / static_cast<double>(Duration::period::num);
  if (ticks != ticks) return Duration::zero();
  // 2^63 for a 64-bit count: the first value past the largest count.
  constexpr double kPastMax = static_cast<double>(std::numeric_limits<Rep>::max());
  if (ticks >= kPastMax) return Duration::max();
  if (ticks <= -kPastMax) return Duration::min();
  return Duration(static_cast<Rep>(ticks));
}
[[nodiscard]] constexpr double toSeconds(Duration d) { return Seconds(d).count(); }
[[nodiscard]] constexpr double secondsBetween(TimePoint earlier, TimePoint later) {
  return toSeconds(later - earlier);
}
[[nodiscard]] constexpr double secondsBetween(MonotonicTime earlier, MonotonicTime later) {
  return toSeconds(later - earlier);
}

// Seconds since 1970-01-01 UTC, the stored form of dates. A stored value beyond the range of
// TimePoint reads as its earliest or latest value.
[[nodiscard]] constexpr double secondsSince1970(TimePoint t) { return toSeconds(t.time_since_epoch()); }
[[nodiscard]] constexpr TimePoint timePointFromSecondsSince1970(double seconds) {
  return TimePoint(fromSeconds(seconds));
}

}  // namespace kadenzo::runtime
