#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kadenzo {

// Decides whether a stored song key is close enough to one candidate key, and how close: the edit
// distance over user-perceived characters (SongIdentityNormalizer::levenshtein), accepted up to a
// bound that grows with the candidate's length in characters (1 below 5 characters, 2 up to 17,
// then one more for every further 6).
//
// The answer is always the one levenshtein() gives; it is only found faster. Keys made of
// characters that never join with their neighbours (ASCII, most Latin letters, CJK ideographs,
// kana, Hangul syllables) are compared code point by code point inside the accepted band, and a
// length difference beyond the bound rejects a row at once. Other keys take the full computation.
//
// Threads: an instance is immutable after construction and may be shared.
class FuzzyKeyMatcher {
 public:
  explicit FuzzyKeyMatcher(std::string candidate);

  // The largest accepted distance for a candidate of `characters` user-perceived characters.
  [[nodiscard]] static int maximumDistance(std::size_t characters);

  // The edit distance to `songKey` when it is within the bound, else none.
  [[nodiscard]] std::optional<int> acceptedDistance(std::string_view songKey) const;

  [[nodiscard]] const std::string& candidate() const { return candidate_; }
  [[nodiscard]] int bound() const { return bound_; }

 private:
  std::string candidate_;
  int bound_ = 0;
  bool simple_ = false;            // the candidate qualifies for the fast comparison
  std::vector<char32_t> scalars_;  // its code points, when simple
};

}  // namespace kadenzo
