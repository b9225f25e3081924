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

inline double midiFrequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Chords built from harmonic tones (four partials falling off as 1/h), each voiced with its root
// an octave below, half a second per chord, the whole progression played `times` times. Half a
// second per chord lets the 1.5-second window hear the progression rather than one chord.
inline std::vector<float> progression(const std::vector<std::vector<int>>& chords, int times, double sampleRateHz) {
  const auto perChord = static_cast<std::size_t>(0.5 * sampleRateHz);
  std::vector<float> out(perChord * chords.size() * static_cast<std::size_t>(times), 0.0f);
  for (std::size_t k = 0; k < chords.size() * static_cast<std::size_t>(times); ++k) {
    const auto& chord = chords[k % chords.size()];
    std::vector<int> notes = chord;
    notes.push_back(chord[0] - 12);
    for (int note : notes) {
      const double f = midiFrequency(note);
      for (int h = 1; h <= 4; ++h) {
        for (std::size_t i = 0; i < perChord; ++i) {
          const double t = static_cast<double>(i) / sampleRateHz;
          out[k * perChord + i] += static_cast<float>(0.05 / h * std::sin(2 * std::numbers::pi * h * f * t));
        }
      }
    }
  }
  return out;
}

// Deterministic white noise in [-amplitude, amplitude] (a fixed linear congruential generator).
inline std::vector<float> noise(std::size_t count, double amplitude, std::uint32_t seed = 12345) {
  std::vector<float> out(count);
  std::uint32_t state = seed;
  for (auto& v : out) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>(amplitude * (static_cast<double>(state) / 4294967295.0 * 2.0 - 1.0));
  }
  return out;
}

}  // namespace kadenzo::testing
