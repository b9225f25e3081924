/*
 * Checks how stored seconds become time points and durations, and how the manual clock drives wall
 * time and monotonic time. Out-of-range input has to end at the nearest limit, and only advance()
 * may move monotonic time.
 */
#include "runtime/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/ManualClock.h"

namespace kadenzo::runtime {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

TEST(ClockTest, StoredTimesBeyondTheRangeClampInsteadOfWrapping) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // 9.2e9 seconds still fits and converts exactly, while 1e12 is past the limit and gives the
  // latest time. NaN lies on neither side, so it gives the epoch.
  const struct {
    const char* name;
    double stored;
    TimePoint expected;
  } cases[] = {
      {"an ordinary date", 1772366400.5, TimePoint(std::chrono::milliseconds(1772366400500))},
      {"just inside the latest time", 9.2e9, TimePoint(seconds(9'200'000'000))},
      {"far in the future", 1e12, TimePoint::max()},
      {"far in the past", -1e12, TimePoint::min()},
      {"larger than any number of ticks", 1e300, TimePoint::max()},
      {"infinitely late", kInf, TimePoint::max()},
      {"infinitely early", -kInf, TimePoint::min()},
      {"not a number", std::nan(""), TimePoint()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(timePointFromSecondsSince1970(c.stored), c.expected);
  }
  EXPECT_EQ(fromSeconds(1e300), Duration::max());
  EXPECT_EQ(fromSeconds(-1e300), Duration::min());
  EXPECT_EQ(fromSeconds(0.25), std::chrono::milliseconds(250));
}

TEST(ClockTest, TheManualClockMovesBothTimeLinesButStepsOnlyTheWallClock) {
  ManualClock clock;
  const TimePoint wall = clock.now();
  const MonotonicTime monotonic = clock.monotonicNow();

  clock.advance(seconds(5));
  EXPECT_EQ(clock.now(), wall + seconds(5));
  EXPECT_EQ(clock.monotonicNow(), monotonic + seconds(5));

  // Wall time is now 5 seconds minus one hour from the start; monotonic time stays at 5 seconds.
  clock.stepWall(-hours(1));
  EXPECT_EQ(clock.now(), wall + seconds(5) - hours(1));
  clock.set(wall + hours(3));
  EXPECT_EQ(clock.now(), wall + hours(3));
  EXPECT_EQ(clock.monotonicNow(), monotonic + seconds(5)) << "a step of the wall clock";

  // A negative advance must leave monotonic time unchanged.
  clock.advance(-seconds(1));
  EXPECT_EQ(clock.monotonicNow(), monotonic + seconds(5)) << "monotonic time never goes back";
}

}  // namespace
}  // namespace kadenzo::runtime
