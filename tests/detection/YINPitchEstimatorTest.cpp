#include "detection/YINPitchEstimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/Signals.h"

namespace kadenzo {
namespace {

// The detection engine's input: 1024 samples at a quarter of 48 kHz; lags 10 ... 199.
constexpr double kYinRate = 12000;
constexpr std::size_t kCount = 1024;

TEST(YINPitchEstimatorTest, FindsThePeriodOfATone) {
  for (double f : {82.41, 110.0, 220.0, 440.0, 880.0}) {
    SCOPED_TRACE(f);
    const auto estimate = YINPitchEstimator::estimate(testing::sine(f, kYinRate, kCount), kYinRate, 0.15f);
    ASSERT_TRUE(estimate.has_value());
    EXPECT_NEAR(*estimate, f, f * 0.01);
  }
}

TEST(YINPitchEstimatorTest, NeedsAtLeast130Samples) {
  // At 2200 Hz the lags run from 2 to 36; a 220 Hz tone has a period of 10 samples.
  const auto tone = testing::sine(220, 2200, 130);
  EXPECT_FALSE(YINPitchEstimator::estimate(std::span<const float>(tone).first(129), 2200, 0.15f));
  const auto estimate = YINPitchEstimator::estimate(tone, 2200, 0.15f);
  ASSERT_TRUE(estimate.has_value()) << "130 samples work on W = 65";
  EXPECT_NEAR(*estimate, 220, 2);
  EXPECT_EQ(YINPitchEstimator::normalizedDifference(tone).size(), 65u);
}

TEST(YINPitchEstimatorTest, GivesNoneWithoutALagRangeOrSampleRate) {
  const auto tone = testing::sine(220, kYinRate, kCount);
  EXPECT_FALSE(YINPitchEstimator::estimate(tone, 0, 0.15f));
  EXPECT_FALSE(YINPitchEstimator::estimate(tone, 100, 0.15f)) << "lags 2 ... 1: empty";
  EXPECT_FALSE(YINPitchEstimator::estimate(testing::noise(kCount, 0.5), kYinRate, 0.15f)) << "no period";
}

// Smallest d' within the engine's lag range.
float smallestInRange(const std::vector<float>& samples) {
  const auto d = YINPitchEstimator::normalizedDifference(samples);
  return *std::min_element(d.begin() + 10, d.begin() + 199);
}

TEST(YINPitchEstimatorTest, FallsBackToTheDeepestDipBelow035) {
  // A 200 Hz tone (period 60 samples) in noise: no dip reaches the threshold 0.15, and how deep the
  // dips get depends on the noise level. The deepest one may lie at a multiple of the period.
  struct Case {
    double noiseAmplitude;
    float lowest, highest;  // where the deepest dip lies (checked, so the case means what it says)
    bool found;
  };
  const Case cases[] = {
      {0.44, 0.29f, 0.31f, true},
      {0.52, 0.36f, 0.38f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.noiseAmplitude);
    auto samples = testing::sine(200, kYinRate, kCount, 0.5);
    const auto hiss = testing::noise(kCount, c.noiseAmplitude);
    for (std::size_t i = 0; i < kCount; ++i) samples[i] += hiss[i];
    const float dip = smallestInRange(samples);
    ASSERT_GE(dip, c.lowest);
    ASSERT_LT(dip, c.highest);
    const auto estimate = YINPitchEstimator::estimate(samples, kYinRate, 0.15f);
    EXPECT_EQ(estimate.has_value(), c.found);
    if (estimate) {
      const double periods = kYinRate / *estimate / 60.0;
      EXPECT_NEAR(periods, std::round(periods), 0.05);
    }
  }
}

TEST(YINPitchEstimatorTest, InterpolationMovesTheLagByAtMostHalfASample) {
  // A tone with a period of 9 samples lies below the lag range (10 and up). With threshold 0.3 the
  // first lag taken is 10, whose left neighbour is far deeper: the parabola's vertex lies more
  // than a sample away and the shift stops at -0.5.
  const auto tone = testing::sine(kYinRate / 9, kYinRate, kCount);
  const auto d = YINPitchEstimator::normalizedDifference(tone);
  ASSERT_LT(d[10], 0.3f);
  ASSERT_LT(d[9], d[10]);
  const auto estimate = YINPitchEstimator::estimate(tone, kYinRate, 0.3f);
  ASSERT_TRUE(estimate.has_value());
  EXPECT_NEAR(*estimate, kYinRate / 9.5, 1e-6);
}

}  // namespace
}  // namespace kadenzo
