/*
 * Turns a block of samples into one frequency by finding the lag at which the block best matches a
 * shifted copy of itself. estimate() rejects unusable input, has normalizedDifference() score the
 * lags through squaredDifference(), then picks one lag and refines it to a fraction of a sample.
 */
#include "detection/YINPitchEstimator.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kadenzo {

namespace {

// Sum over j < width of (x[j] - x[j + lag])^2. Eight independent partial sums keep the loop free
// of a single serial dependency so the compiler can vectorise it; this is the hot loop of the
// whole analysis (about width^2 multiply-adds per frame).
float squaredDifference(const float* x, std::size_t width, std::size_t lag) {
  constexpr std::size_t kLanes = 8;
  std::array<float, kLanes> acc{};
  // The caller keeps lag below width and width at half the block, so the last read, x[width - 1 +
  // lag], stays inside the block.
  const float* y = x + lag;
  std::size_t j = 0;
  for (; j + kLanes <= width; j += kLanes) {
    for (std::size_t l = 0; l < kLanes; ++l) {
      const float d = x[j + l] - y[j + l];
      acc[l] += d * d;
    }
  }
  float sum = 0;
  for (; j < width; ++j) {
    const float d = x[j] - y[j];
    sum += d * d;
  }
  for (float a : acc) sum += a;
  return sum;
}

}  // namespace

std::vector<float> YINPitchEstimator::normalizedDifference(std::span<const float> samples) {
  const std::size_t width = samples.size() / 2;
  std::vector<float> dPrime(width, 1.0f);
  float running = 0;
  for (std::size_t tau = 1; tau < width; ++tau) {
    const float d = squaredDifference(samples.data(), width, tau);
    running += d;
    // Differences of 4 and 2 at lags 1 and 2 score lag 2 as 2 * 2 / 6 = 0.67. In silence the sum
    // stays near zero and the score at 1, which avoids 0 / 0.
    dPrime[tau] = running > 1e-9f ? d * static_cast<float>(tau) / running : 1.0f;
  }
  return dPrime;
}

std::optional<double> YINPitchEstimator::estimate(std::span<const float> samples, double sampleRateHz,
                                                  float threshold) {
  if (samples.size() < kMinimumSamples) return std::nullopt;
  if (!std::isfinite(sampleRateHz) || sampleRateHz <= 0) return std::nullopt;
  const std::size_t width = samples.size() / 2;
  const std::vector<float> dPrime = normalizedDifference(samples);

  // At 44100 Hz the lags run from 40 up to but not including 735; a block of 1024 samples lowers
  // that end to 511.
  const auto tauMin = std::max<std::size_t>(2, static_cast<std::size_t>(std::floor(sampleRateHz / 1100.0)));
  const auto tauMax = std::min<std::size_t>(width - 1, static_cast<std::size_t>(std::floor(sampleRateHz / 60.0)));
  if (tauMin >= tauMax) return std::nullopt;

  std::optional<std::size_t> found;
  for (std::size_t tau = tauMin; tau < tauMax; ++tau) {
    if (dPrime[tau] < threshold) {
      found = tau;
      break;
    }
  }
  // Taking the first dip, not the deepest, favours the shortest period over its multiples.
  if (found) {
    while (*found + 1 < tauMax && dPrime[*found + 1] < dPrime[*found]) ++*found;
  } else {
    const auto first = dPrime.begin() + static_cast<std::ptrdiff_t>(tauMin);
    const auto smallest = std::min_element(first, dPrime.begin() + static_cast<std::ptrdiff_t>(tauMax));
    if (!(*smallest < kFallbackLimit)) return std::nullopt;
    found = static_cast<std::size_t>(smallest - dPrime.begin());
  }

  const std::size_t tau = *found;
  const std::size_t x0 = std::max<std::size_t>(1, tau - 1);
  const std::size_t x2 = std::min(tau + 1, width - 1);
  const double s0 = dPrime[x0];
  const double s1 = dPrime[tau];
  const double s2 = dPrime[x2];
  const double denominator = s0 - 2.0 * s1 + s2;
  // Scores 0.3, 0.1 and 0.2 around lag 100 give 0.05 / 0.3, a shift of about 0.17.
  const double shift = denominator == 0 ? 0.0 : std::clamp((s0 - s2) * 0.5 / denominator, -0.5, 0.5);
  const double refined = static_cast<double>(tau) + shift;
  if (!(refined > 0)) return std::nullopt;
  return sampleRateHz / refined;
}

}  // namespace kadenzo
