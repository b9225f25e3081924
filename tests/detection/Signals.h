/*
 * Generates repeatable sample buffers for the detection tests, so expected pitches can be worked
 * out from the arguments. Nothing is kept between calls: equal arguments give equal samples.
 */
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace kadenzo::testing {

// Synthetic test signals with known content.

inline std::vector<float> sine(double frequencyHz, double sampleRateHz, std::size_t count, double amplitude = 0.5) {
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequencyHz * static_cast<double>(i) / sampleRateHz));
  }
  return out;
}

// Note 69 is 440 Hz and 12 notes double it: 81 gives 880 Hz, 57 gives 220 Hz.
inline double midiFrequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Deterministic white noise in [-amplitude, amplitude] (a fixed linear congruential generator).
inline std::vector<float> noise(std::size_t count, double amplitude, std::uint32_t seed = 12345) {
  std::vector<float> out(count);
  std::uint32_t state = seed;
  for (auto& v : out) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>(amplitude * (static_cast<double>(state) / 4294967295.0 * 2.0 - 1.0));
  }
  return out;
}

}  // namespace kadenzo::testing
