#include "decision/KeyStabilizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "support/TestKeys.h"

namespace kadenzo {
namespace {

using TimePoint = runtime::MonotonicTime;

// A short window and a low sample floor, so that a window can be emptied and refilled with a few
// estimates and the hysteresis is easy to follow.
StabilizerConfig shortWindow() {
  StabilizerConfig c;
  c.windowSeconds = 2;
  c.minSamplesForLock = 3;
  return c;
}

class KeyStabilizerTest : public ::testing::Test {
 protected:
  static TimePoint at(double seconds) { return t0 + runtime::fromSeconds(seconds); }

  // Pushes the key at each of the times; returns the output of the last push.
  KeyStabilizer::Output pushAll(KeyStabilizer& s, KeySignature key, double confidence,
                                const std::vector<double>& times) {
    KeyStabilizer::Output out;
    for (double t : times) out = s.push(key, confidence, at(t));
    return out;
  }

  // Locks `key` with the given confidence at t = 0, 0.5 and 1 (short window).
  void lockOn(KeyStabilizer& s, KeySignature key, double confidence) {
    const auto out = pushAll(s, key, confidence, {0, 0.5, 1});
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->key, key);
  }

  static inline const TimePoint t0 = TimePoint(std::chrono::hours(1));
};

TEST_F(KeyStabilizerTest, DefaultConfigLocksAtTheSixthEstimateNotTheFifth) {
  KeyStabilizer s;
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(s.push(kAMinor, 0.8, at(i * 1.5)).has_value()) << "estimate " << i + 1;
  }
  EXPECT_TRUE(s.makeSnapshot(at(7)).isAnalyzing);

  const auto out = s.push(kAMinor, 0.9, at(7.5));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->key, kAMinor);
  EXPECT_DOUBLE_EQ(out->ratio, 1.0);
  EXPECT_NEAR(out->confidence, (5 * 0.8 + 0.9) / 6, 1e-12);
  EXPECT_EQ(s.lockedKey(), kAMinor);

  const auto snap = s.makeSnapshot(at(8));
  EXPECT_EQ(snap.lockedKey, kAMinor);
  EXPECT_EQ(snap.sampleCount, 6);
  EXPECT_FALSE(snap.isAnalyzing);

  // Further agreeing estimates refresh the lock but report nothing new.
  EXPECT_FALSE(s.push(kAMinor, 0.8, at(8)).has_value());
}

TEST_F(KeyStabilizerTest, FirstLockNeedsAtLeastThreeSamples) {
  const struct {
    int minSamplesForLock;
    int locksAt;
  } cases[] = {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 4}, {6, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minSamplesForLock);
    StabilizerConfig config;
    config.minSamplesForLock = c.minSamplesForLock;
    KeyStabilizer s(config);
    for (int i = 1; i <= c.locksAt; ++i) {
      EXPECT_EQ(s.push(kGMajor, 0.8, at(i * 0.1)).has_value(), i == c.locksAt) << "estimate " << i;
    }
  }
}

TEST_F(KeyStabilizerTest, EqualCountsGoToTheLowerKeyId) {
  StabilizerConfig config;
  config.dominanceRatio = 0.5;
  KeyStabilizer s(config);
  // C major arrives first each time, so counting order alone would favour it.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(s.push(kCMajor, 0.9, at(i)).has_value());
    EXPECT_FALSE(s.push(kAMinor, 0.8, at(i + 0.5)).has_value());
  }
  EXPECT_FALSE(s.push(kCMajor, 0.9, at(2)).has_value());
  const auto out = s.push(kAMinor, 0.8, at(2.5));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->key, kAMinor);
  EXPECT_DOUBLE_EQ(out->ratio, 0.5);
  EXPECT_NEAR(out->confidence, 0.8, 1e-12);
}

TEST_F(KeyStabilizerTest, DistributionShowsFourKeysInCountThenIdOrder) {
  KeyStabilizer s;
  // Pushed in reverse of the expected order; G major leads with two estimates.
  double t = 0;
  for (KeySignature k : {kCMajor, kCSharpMajor, kAbMajor, kAMinor, kAMajor, kGMajor, kGMajor}) {
    EXPECT_FALSE(s.push(k, 0.8, at(t += 0.2)).has_value());
  }
  const auto snap = s.makeSnapshot(at(t));
  EXPECT_EQ(snap.sampleCount, 7);
  EXPECT_EQ(snap.dominantKey, kGMajor);
  EXPECT_DOUBLE_EQ(snap.dominantRatio, 2.0 / 7);
  const std::vector<KeyStabilizer::DistributionEntry> expected = {
      {kGMajor, 2.0 / 7}, {kAMajor, 1.0 / 7}, {kAMinor, 1.0 / 7}, {kAbMajor, 1.0 / 7}};
  EXPECT_EQ(snap.distribution, expected);
}

TEST_F(KeyStabilizerTest, EstimatesBelowTheConfidenceFloorChangeNothing) {
  KeyStabilizer s;
  ASSERT_FALSE(s.push(kDMinor, 0.8, at(0)).has_value());
  const auto before = s.makeSnapshot(at(20));

  // 20 s later the first estimate is outside the window, but a rejected estimate does not prune.
  for (double c : {0.69, std::nan(""), -1.0}) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(s.push(kAMinor, c, at(20)).has_value());
    EXPECT_EQ(s.makeSnapshot(at(20)), before);
  }
  EXPECT_EQ(before.sampleCount, 1);

  // Exactly at the floor counts, and that accepted estimate prunes the old one.
  EXPECT_FALSE(s.push(kAMinor, 0.7, at(20)).has_value());
  const auto after = s.makeSnapshot(at(20));
  EXPECT_EQ(after.sampleCount, 1);
  EXPECT_EQ(after.dominantKey, kAMinor);
}

TEST_F(KeyStabilizerTest, SilenceDropsEstimatesAndCountsDown) {
  KeyStabilizer s;
  pushAll(s, kCMajor, 0.9, {0, 1, 2, 3, 4, 5});
  ASSERT_EQ(s.lockedKey(), kCMajor);

  s.armSilence(std::nullopt, at(10));
  auto snap = s.makeSnapshot(at(10));
  EXPECT_EQ(snap.sampleCount, 0) << "arming forgets the window";
  EXPECT_FALSE(snap.lockedKey.has_value());
  EXPECT_DOUBLE_EQ(snap.silenceRemaining, 6.0);

  // Plenty of agreeing estimates inside the silence: all dropped.
  for (int i = 0; i < 12; ++i) EXPECT_FALSE(s.push(kDMinor, 0.95, at(10 + i * 0.5)).has_value());
  EXPECT_EQ(s.makeSnapshot(at(15.9)).sampleCount, 0);

  const struct {
    double t;
    double remaining;
  } countdown[] = {{12.5, 3.5}, {15.75, 0.25}, {16, 0}, {40, 0}};
  for (const auto& c : countdown) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(s.makeSnapshot(at(c.t)).silenceRemaining, c.remaining, 1e-9);
  }

  // The silence ends exactly at its end time.
  EXPECT_FALSE(s.push(kDMinor, 0.95, at(16)).has_value());
  EXPECT_EQ(s.makeSnapshot(at(16)).sampleCount, 1);

  // An explicit length replaces the configured one.
  s.armSilence(1.5, at(20));
  EXPECT_FALSE(s.push(kDMinor, 0.95, at(21.4)).has_value());
  EXPECT_EQ(s.makeSnapshot(at(21.4)).sampleCount, 0);
  EXPECT_FALSE(s.push(kDMinor, 0.95, at(21.5)).has_value());
  EXPECT_EQ(s.makeSnapshot(at(21.5)).sampleCount, 1);
}

TEST_F(KeyStabilizerTest, ObservationExactlyWindowSecondsOldStillCounts) {
  KeyStabilizer s;
  s.push(kCMajor, 0.8, at(0));
  s.push(kCMajor, 0.8, at(10));
  EXPECT_EQ(s.makeSnapshot(at(10)).sampleCount, 2);
  // Snapshots never prune, however late.
  EXPECT_EQ(s.makeSnapshot(at(60)).sampleCount, 2);

  s.push(kCMajor, 0.8, t0 + std::chrono::seconds(10) + std::chrono::microseconds(1));
  EXPECT_EQ(s.makeSnapshot(at(11)).sampleCount, 2) << "the estimate at 0 s has left the window";
}

TEST_F(KeyStabilizerTest, PendingKeyRestartsWithEachNewLeader) {
  KeyStabilizer s(shortWindow());
  lockOn(s, kCMajor, 0.9);

  // Each push below empties the 2 s window of older estimates, so the pushed key leads alone.
  EXPECT_FALSE(s.push(kDMinor, 0.8, at(3.5)).has_value());
  auto snap = s.makeSnapshot(at(4.5));
  EXPECT_EQ(snap.pendingKey, kDMinor);
  EXPECT_DOUBLE_EQ(snap.pendingSeconds, 1.0);
  EXPECT_TRUE(snap.isAnalyzing);

  EXPECT_FALSE(s.push(kGMajor, 0.8, at(6)).has_value());
  snap = s.makeSnapshot(at(6));
  EXPECT_EQ(snap.pendingKey, kGMajor);
  EXPECT_DOUBLE_EQ(snap.pendingSeconds, 0.0) << "a new leader starts a new hold";

  EXPECT_FALSE(s.push(kCMajor, 0.75, at(8.5)).has_value());
  snap = s.makeSnapshot(at(8.5));
  EXPECT_FALSE(snap.pendingKey.has_value());
  EXPECT_DOUBLE_EQ(snap.pendingSeconds, 0.0);
  EXPECT_FALSE(snap.isAnalyzing);
  EXPECT_EQ(s.lockedKey(), kCMajor);
  EXPECT_DOUBLE_EQ(s.lockedConfidence(), 0.75) << "the locked confidence is refreshed";
}

TEST_F(KeyStabilizerTest, SwitchNeedsHoldRatioAndConfidenceMargin) {
  // Locked confidence 0.80 needs 0.80 + 0.20 x 0.15 = 0.83; locked 0.95 needs 0.9575.
  const struct {
    const char* name;
    double lockedConfidence;
    double candidateConfidence;
    bool switches;
  } cases[] = {
      {"0.80 vs 0.82", 0.80, 0.82, false},
      {"0.80 vs 0.84", 0.80, 0.84, true},
      {"0.95 vs 0.955", 0.95, 0.955, false},
      {"0.95 vs 0.96", 0.95, 0.96, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyStabilizer s(shortWindow());
    lockOn(s, kCMajor, c.lockedConfidence);
    // D minor takes over at 3.5 s (pending) and leads alone from then on.
    EXPECT_FALSE(pushAll(s, kDMinor, c.candidateConfidence, {3.5, 4.5, 5.5, 6.4}).has_value())
        << "held 2.9 s of 3";
    const auto out = s.push(kDMinor, c.candidateConfidence, at(6.5));
    EXPECT_EQ(out.has_value(), c.switches);
    EXPECT_EQ(s.lockedKey(), c.switches ? kDMinor : kCMajor);
    if (out) {
      EXPECT_EQ(out->key, kDMinor);
      EXPECT_NEAR(out->confidence, c.candidateConfidence, 1e-12);
      EXPECT_DOUBLE_EQ(out->ratio, 1.0);
    }
  }
}

TEST_F(KeyStabilizerTest, HeldPendingKeySwitchesAtTheFirstEstimateThatMeetsTheMargin) {
  KeyStabilizer s(shortWindow());
  lockOn(s, kCMajor, 0.80);
  EXPECT_FALSE(pushAll(s, kDMinor, 0.82, {3.5, 5.5, 6.5, 7}).has_value()) << "held 3.5 s, mean 0.82";
  EXPECT_EQ(s.makeSnapshot(at(7)).pendingSeconds, 3.5) << "the hold keeps its start";

  // Window now holds D minor at 5.5, 6.5, 7 and 7.5: mean (3 x 0.82 + 0.90) / 4 = 0.84.
  const auto out = s.push(kDMinor, 0.90, at(7.5));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->key, kDMinor);
  EXPECT_NEAR(out->confidence, 0.84, 1e-12);
  EXPECT_NEAR(s.lockedConfidence(), 0.84, 1e-12);
  EXPECT_FALSE(s.pendingKey().has_value());
}

TEST_F(KeyStabilizerTest, PendingKeyBelowTheDominanceRatioDoesNotSwitch) {
  StabilizerConfig config = shortWindow();
  config.dominanceRatio = 0.7;
  KeyStabilizer s(config);
  lockOn(s, kCMajor, 0.8);
  // D minor leads with 2 of 3 (0.67) through the hold; a lone G major keeps it below 0.7.
  EXPECT_FALSE(s.push(kDMinor, 0.95, at(3.5)).has_value());
  EXPECT_FALSE(s.push(kDMinor, 0.95, at(5.0)).has_value());
  EXPECT_FALSE(s.push(kGMajor, 0.95, at(6.0)).has_value());
  EXPECT_FALSE(s.push(kDMinor, 0.95, at(6.6)).has_value());
  EXPECT_EQ(s.pendingKey(), kDMinor);
  EXPECT_EQ(s.lockedKey(), kCMajor);
}

TEST_F(KeyStabilizerTest, ClearLockKeepsTheWindow) {
  KeyStabilizer s;
  pushAll(s, kAMinor, 0.8, {0, 1, 2, 3, 4, 5});
  ASSERT_EQ(s.lockedKey(), kAMinor);

  s.clearLock();
  const auto snap = s.makeSnapshot(at(5));
  EXPECT_FALSE(snap.lockedKey.has_value());
  EXPECT_EQ(s.lockedConfidence(), 0);
  EXPECT_EQ(snap.sampleCount, 6);
  EXPECT_TRUE(snap.isAnalyzing);

  const auto out = s.push(kAMinor, 0.8, at(6));
  ASSERT_TRUE(out.has_value()) << "the window already satisfies the first-lock rule";
  EXPECT_EQ(out->key, kAMinor);
}

TEST_F(KeyStabilizerTest, IdleSnapshotAndNewConfiguration) {
  const auto& idle = KeyStabilizer::Snapshot::idle;
  EXPECT_EQ(idle.windowSeconds, 10);
  EXPECT_EQ(idle.sampleCount, 0);
  EXPECT_FALSE(idle.dominantKey || idle.lockedKey || idle.pendingKey);
  EXPECT_FALSE(idle.isAnalyzing);
  EXPECT_TRUE(idle.distribution.empty());

  KeyStabilizer s;
  const auto fresh = s.makeSnapshot(at(0));
  EXPECT_TRUE(fresh.isAnalyzing) << "nothing locked yet";
  EXPECT_EQ(fresh.silenceRemaining, 0);

  // A new configuration keeps the window and applies from the next estimate.
  pushAll(s, kAMinor, 0.8, {0, 1, 2});
  StabilizerConfig config;
  config.windowSeconds = 4;
  config.minSamplesForLock = 3;
  s.setConfig(config);
  EXPECT_EQ(s.makeSnapshot(at(2)).windowSeconds, 4);
  EXPECT_EQ(s.makeSnapshot(at(2)).sampleCount, 3);
  const auto out = s.push(kAMinor, 0.8, at(4.5));
  ASSERT_TRUE(out.has_value()) << "the estimates from before the change still count";
  EXPECT_EQ(s.makeSnapshot(at(4.5)).sampleCount, 3) << "the 4 s window dropped the estimate at 0 s";
}

}  // namespace
}  // namespace kadenzo
