#pragma once

#include <array>
#include <optional>
#include <span>

#include "models/KeySignature.h"

namespace kadenzo {

// Key finding by correlating a chroma vector with the Krumhansl-Kessler probe-tone profiles of the
// 24 major and minor keys (Pearson correlation).
//
// Stateless; safe from any thread.
class KeyProfileMatcher {
 public:
  KeyProfileMatcher() = delete;

  // Index 0 is the tonic, then upwards by semitone.
  static constexpr std::array<double, 12> major = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                                   2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
  static constexpr std::array<double, 12> minor = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                                   2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

  struct Match {
    KeySignature key;
    double score = 0;       // correlation of the best key
    double runnerUp = 0;    // correlation of the second-best key
    double margin = 0;      // score - runnerUp, at least 0
    double confidence = 0;  // score clamped to 0 ... 1
    friend bool operator==(const Match&, const Match&) = default;
  };

  // Pearson correlation; 0 when the lengths differ, when there are fewer than two values, or when
  // either list is constant.
  [[nodiscard]] static double pearson(std::span<const double> x, std::span<const double> y);

  // The best of the 24 keys for a chroma vector indexed by pitch class. Equal scores keep the
  // order C major, C minor, C# major, ... (so a silent vector gives C major with confidence 0).
  // Always gives a match.
  [[nodiscard]] static std::optional<Match> bestKey(std::span<const double> chroma);
};

}  // namespace kadenzo
