#pragma once

#include <chrono>

namespace kadenzo::runtime {

// Wall-clock time as the rest of the system sees it. Every component asks an injected Clock;
// nothing reads the system clock directly, so tests can drive time by hand.
using TimePoint = std::chrono::system_clock::time_point;
using Duration = std::chrono::system_clock::duration;
using Seconds = std::chrono::duration<double>;

class Clock {
 public:
  virtual ~Clock() = default;
  // Thread-safe in every implementation.
  [[nodiscard]] virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
 public:
  [[nodiscard]] TimePoint now() const override { return std::chrono::system_clock::now(); }
};

// Seconds as a double, the unit of every configured interval.
[[nodiscard]] constexpr Duration fromSeconds(double seconds) {
  return std::chrono::duration_cast<Duration>(Seconds(seconds));
}
[[nodiscard]] constexpr double toSeconds(Duration d) { return Seconds(d).count(); }
[[nodiscard]] constexpr double secondsBetween(TimePoint earlier, TimePoint later) {
  return toSeconds(later - earlier);
}

// Seconds since 1970-01-01 UTC, the stored form of dates.
[[nodiscard]] constexpr double secondsSince1970(TimePoint t) { return toSeconds(t.time_since_epoch()); }
[[nodiscard]] constexpr TimePoint timePointFromSecondsSince1970(double seconds) {
  return TimePoint(fromSeconds(seconds));
}

}  // namespace kadenzo::runtime
