#include "ui/items/PulseClock.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <set>
#include <vector>

namespace kadenzo::testing {
namespace {

TEST(PulseClockTest, ProgressEasesOutOverTheDurationAndStartsAgain) {
  ui::PulseClock clock;
  clock.setDuration(1200);
  struct Case {
    qint64 elapsedMs;
    double low;
    double high;
  } cases[] = {
      {0, 0.0, 0.0},
      {300, 0.30, 0.50},   // ease-out: a quarter of the time, more than a quarter of the way
      {600, 0.60, 0.75},
      {1199, 0.99, 1.0},
      {1200, 0.0, 0.0},    // the next pulse
      {1500, 0.30, 0.50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsedMs);
    clock.advanceTo(c.elapsedMs);
    EXPECT_GE(clock.progress(), c.low);
    EXPECT_LE(clock.progress(), c.high);
  }
}

// A ring changes its look only in whole steps, each shown once per pulse.
TEST(PulseClockTest, ProgressMovesInEqualStepsEachOncePerPulse) {
  ui::PulseClock clock;
  clock.setDuration(1100);
  QSignalSpy changes(&clock, &ui::PulseClock::progressChanged);
  double last = 0;
  for (qint64 ms = 0; ms < 1100; ++ms) {
    clock.advanceTo(ms);
    const double steps = clock.progress() * ui::PulseClock::kStepsPerPulse;
    ASSERT_DOUBLE_EQ(steps, std::round(steps)) << ms;
    ASSERT_GE(clock.progress(), last) << ms;
    last = clock.progress();
  }
  EXPECT_EQ(last, 1.0);
  EXPECT_EQ(changes.count(), ui::PulseClock::kStepsPerPulse);
}

TEST(PulseClockTest, RunsOnlyWhileRunningAndStopsAtRest) {
  ui::PulseClock clock;
  clock.setDuration(200);
  QSignalSpy changes(&clock, &ui::PulseClock::progressChanged);
  QTest::qWait(100);
  EXPECT_EQ(changes.count(), 0) << "a stopped clock does not tick";
  clock.setRunning(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return changes.count() >= 3; }, 2000));
  // No more than the frame rate allows.
  changes.clear();
  QTest::qWait(500);
  EXPECT_LE(changes.count(), ui::PulseClock::kFramesPerSecond / 2 + 2);
  clock.setRunning(false);
  EXPECT_EQ(clock.progress(), 0.0);
  changes.clear();
  QTest::qWait(100);
  EXPECT_EQ(changes.count(), 0);
}

// Rings in two windows (of different rhythms) wake the application together: a step due within a
// frame of the other clock's is taken in the same turn, so there are clearly fewer wake-ups than
// changes.
TEST(PulseClockTest, RunningClocksTakeTheirStepsTogetherWhenTheyFallWithinAFrame) {
  ui::PulseClock panel;
  panel.setDuration(1200);
  ui::PulseClock badge;
  badge.setDuration(1100);
  // The event loop's turns, counted each time it is about to wait again.
  int turn = 0;
  const QObject counting;  // ends the count with the test
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &counting,
                   [&] { ++turn; });
  std::vector<int> changedInTurn;
  for (ui::PulseClock* clock : {&panel, &badge}) {
    QObject::connect(clock, &ui::PulseClock::progressChanged, [&] { changedInTurn.push_back(turn); });
  }
  panel.setRunning(true);
  QTest::qWait(150);
  badge.setRunning(true);
  changedInTurn.clear();
  // A plain event loop, which waits until the next timer is due (QTest::qWait polls in slices).
  QEventLoop loop;
  QTimer::singleShot(3000, &loop, &QEventLoop::quit);
  loop.exec();
  panel.setRunning(false);
  badge.setRunning(false);

  ASSERT_GT(changedInTurn.size(), 30u);
  const int wakeUps = static_cast<int>(std::set<int>(changedInTurn.begin(), changedInTurn.end()).size());
  EXPECT_LE(wakeUps, static_cast<int>(0.85 * static_cast<double>(changedInTurn.size())))
      << wakeUps << " wake-ups for " << changedInTurn.size() << " changes";
}

}  // namespace
}  // namespace kadenzo::testing
