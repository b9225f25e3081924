/*
 * Drives the simulated detector through its start, pause, resume and stop calls on a hand-moved
 * clock and reads back what a recording delegate received. Time passes only when a test calls
 * tick, so the number of results is exact and no test waits.
 */
#include "detection/SimulatedKeyDetector.h"

#include <gtest/gtest.h>

#include "runtime/ManualClock.h"
#include "runtime/ManualMainQueue.h"
#include "support/RecordingDetectorDelegate.h"

namespace kadenzo {
namespace {

using testing::RecordingDetectorDelegate;

class SimulatedKeyDetectorTest : public ::testing::Test {
 protected:
  // The order of these members matters: the queue is built on the clock and the detector on both.
  // Destruction runs in reverse, so the detector goes before the queue and clock it was given.
  runtime::ManualClock clock;
  runtime::ManualMainQueue main{clock};
  std::shared_ptr<RecordingDetectorDelegate> delegate = std::make_shared<RecordingDetectorDelegate>();
  std::shared_ptr<SimulatedKeyDetector> detector = SimulatedKeyDetector::create(main, clock);

  void SetUp() override { detector->setDelegate(delegate); }

  void tick(int seconds) { main.advance(runtime::fromSeconds(seconds)); }
};

TEST_F(SimulatedKeyDetectorTest, ReportsThreeKeysEightTicksEach) {
  detector->startDetection();
  EXPECT_EQ(delegate->states, (std::vector{DetectorState::idle, DetectorState::running}));
  // The song is reported by the start itself, before any tick has passed.
  ASSERT_EQ(delegate->identities.size(), 1u);
  EXPECT_EQ(delegate->identities[0].rawTitle, "演示曲目 (Live)");
  EXPECT_FALSE(delegate->identities[0].sourceBundleID.has_value());
  EXPECT_FALSE(delegate->identities[0].title.empty());

  // Three keys of eight ticks make 24; the two extra ticks show the sequence wrapping round to A
  // minor at indices 24 and 25.
  tick(26);
  ASSERT_EQ(delegate->results.size(), 26u);
  const KeySignature aMinor{PitchClass::A, KeyMode::minor};
  const KeySignature dMinor{PitchClass::D, KeyMode::minor};
  const KeySignature cMajor{PitchClass::C, KeyMode::major};
  for (std::size_t i = 0; i < 26; ++i) {
    SCOPED_TRACE(i);
    const KeySignature expected = i < 8 ? aMinor : i < 16 ? dMinor : i < 24 ? cMajor : aMinor;
    EXPECT_EQ(delegate->results[i].key, expected);
    EXPECT_EQ(delegate->results[i].confidence, 0.82);
    EXPECT_EQ(delegate->results[i].detail, "演示");
    EXPECT_EQ(delegate->results[i].source, KeySource::ai);
  }
}

TEST_F(SimulatedKeyDetectorTest, PauseStopsTicksAndResumeContinuesTheSequence) {
  detector->startDetection();
  // Stops one tick short of the first key change, so a restarted count would show up after the
  // resume: result 8 would still be A minor instead of D minor.
  tick(7);
  detector->pauseDetection();
  EXPECT_EQ(detector->state(), DetectorState::paused);
  // Time that passes during the pause is not made up later; the two ticks after the resume add
  // exactly two results.
  tick(5);
  EXPECT_EQ(delegate->results.size(), 7u);
  detector->resumeDetection();
  tick(2);
  ASSERT_EQ(delegate->results.size(), 9u);
  EXPECT_EQ(delegate->results[7].key, (KeySignature{PitchClass::A, KeyMode::minor}));
  EXPECT_EQ(delegate->results[8].key, (KeySignature{PitchClass::D, KeyMode::minor}));

  detector->stopDetection();
  EXPECT_EQ(detector->state(), DetectorState::idle);
  EXPECT_EQ(delegate->states.back(), DetectorState::idle);
  tick(3);
  EXPECT_EQ(delegate->results.size(), 9u);
}

TEST_F(SimulatedKeyDetectorTest, OutlivedDelegateAndDetectorAreHarmless) {
  detector->setMode(DetectionMode::liveAI);
  EXPECT_EQ(detector->mode(), DetectionMode::liveAI);
  detector->startDetection();
  // Drops the fixture's reference while the detector is running, so the next ticks fire without
  // the test holding a delegate.
  delegate.reset();
  tick(2);
  detector.reset();
  EXPECT_EQ(main.pendingCount(), 0u) << "the timer goes with the detector";
}

}  // namespace
}  // namespace kadenzo
