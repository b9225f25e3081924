/*
 * Finds the key whose profile correlates best with a chroma vector: bestKey() rotates the major
 * and minor profiles to each root, scores them with pearson() and sorts, so the first two entries
 * supply the score, runner-up and margin.
 */
#include "detection/KeyProfileMatcher.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kadenzo {

double KeyProfileMatcher::pearson(std::span<const double> x, std::span<const double> y) {
  const std::size_t n = x.size();
  if (n < 2 || y.size() != n) return 0;
  double mx = 0;
  double my = 0;
  for (std::size_t i = 0; i < n; ++i) {
    mx += x[i];
    my += y[i];
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxy = 0;
  double sxx = 0;
  double syy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = x[i] - mx;
    const double dy = y[i] - my;
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  // The negated tests also catch NaN, so bad input scores 0 and no NaN reaches the sort in
  // bestKey().
  if (!(sxx > 0) || !(syy > 0)) return 0;
  return sxy / std::sqrt(sxx * syy);
}

std::optional<KeyProfileMatcher::Match> KeyProfileMatcher::bestKey(std::span<const double> chroma) {
  struct Candidate {
    KeySignature key;
    double score;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(24);
  for (PitchClass root : PitchClass::allCases) {
    for (KeyMode mode : KeyMode::allCases) {
      const auto& profile = mode == KeyMode::major ? major : minor;
      std::array<double, 12> rotated{};
      // Moves the tonic weight to the root: with raw value 7, c = 7 reads index 0 and c = 2 reads
      // index 7. Adding 12 keeps the index from going negative.
      for (int c = 0; c < 12; ++c) rotated[static_cast<std::size_t>(c)] = profile[static_cast<std::size_t>((c - root.rawValue() + 12) % 12)];
      candidates.push_back({KeySignature{root, mode}, pearson(chroma, rotated)});
    }
  }
  // Must stay stable, since ties are settled by insertion order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  const Candidate& best = candidates[0];
  const double runnerUp = candidates[1].score;
  return Match{best.key, best.score, runnerUp, std::max(0.0, best.score - runnerUp),
               std::clamp(best.score, 0.0, 1.0)};
}

}  // namespace kadenzo
