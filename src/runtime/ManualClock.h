#pragma once

#include <atomic>

#include "runtime/Clock.h"

namespace kadenzo::runtime {

// A clock that moves only when told to. Reading is thread-safe; it starts at a fixed, realistic
// date so that formatted times are stable.
class ManualClock final : public Clock {
 public:
  // 2026-03-01 12:00:00 UTC.
  static constexpr double kDefaultStartSeconds = 1772366400.0;

  explicit ManualClock(TimePoint start = timePointFromSecondsSince1970(kDefaultStartSeconds))
      : now_(start) {}

  [[nodiscard]] TimePoint now() const override { return now_.load(); }
  void set(TimePoint t) { now_.store(t); }
  void advance(Duration d) { now_.store(now_.load() + d); }

 private:
  std::atomic<TimePoint> now_;
};

}  // namespace kadenzo::runtime
