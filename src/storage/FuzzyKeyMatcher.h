#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "storage/GraphemeCoder.h"

namespace kadenzo {

// Decides whether a stored song key is close enough to one candidate key, and how close: the edit
// distance over user-perceived characters (SongIdentityNormalizer::levenshtein), accepted up to a
// bound that grows with the candidate's length in characters (1 below 5 characters, 2 up to 17,
// then one more for every further 6). Both keys come as character codes of one GraphemeCoder, so the
// distance over the codes is the distance over the texts; only the cells within the accepted
// distance of the diagonal are computed, and a length difference beyond it rejects a row at once.
//
// Threads: an instance is immutable after construction and may be shared.
class FuzzyKeyMatcher {
 public:
  using Code = GraphemeCoder::Code;

  // `candidate`: the character codes of the candidate key.
  explicit FuzzyKeyMatcher(std::vector<Code> candidate);

  // The largest accepted distance for a candidate of `characters` user-perceived characters.
  [[nodiscard]] static int maximumDistance(std::size_t characters);

  // The edit distance to `songKey` when it is at most `limit`, else none. With limit = bound() this
  // is the acceptance rule; a smaller limit asks only for rows closer than one already found.
  [[nodiscard]] std::optional<int> distanceWithin(std::span<const Code> songKey, int limit) const;
  [[nodiscard]] std::optional<int> acceptedDistance(std::span<const Code> songKey) const {
    return distanceWithin(songKey, bound_);
  }

  [[nodiscard]] int bound() const { return bound_; }
  [[nodiscard]] std::size_t length() const { return candidate_.size(); }

 private:
  std::vector<Code> candidate_;
  int bound_ = 0;
};

}  // namespace kadenzo
