#pragma once

#include <optional>
#include <span>
#include <vector>

namespace kadenzo {

// Fundamental-frequency estimate of a block of mono samples with the YIN method: difference
// function, cumulative mean normalised difference, absolute threshold with a downhill walk,
// parabolic interpolation. Lags are searched between sampleRate / 1100 (at least 2) and
// sampleRate / 60, so estimates lie between about 60 Hz and 1100 Hz. When no lag falls below the
// threshold, the lag of the smallest normalised difference is used if that value is below 0.35.
//
// Stateless; safe from any thread.
class YINPitchEstimator {
 public:
  YINPitchEstimator() = delete;

  static constexpr std::size_t kMinimumSamples = 130;
  static constexpr float kFallbackLimit = 0.35f;

  // Frequency in Hz, or none: fewer than 130 samples, an empty lag range, no clear period, or a
  // sample rate that is not a positive finite number.
  [[nodiscard]] static std::optional<double> estimate(std::span<const float> samples, double sampleRateHz,
                                                      float threshold);

  // The cumulative mean normalised difference d' for lags 0 ... n/2 - 1 (d'[0] = 1); the step
  // that estimate() searches.
  [[nodiscard]] static std::vector<float> normalizedDifference(std::span<const float> samples);
};

}  // namespace kadenzo
