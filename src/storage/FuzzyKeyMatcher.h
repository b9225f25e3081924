#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
// Character counts (CharacterCounts) give a cheaper test first: the characters are spread over 32
// buckets, and every edit changes the count of one bucket by one (a substitution: of two buckets),
// so the larger of "characters the row has beyond the candidate, bucket by bucket" and the reverse
// is at most the edit distance. A row whose counts already exceed the limit is not close enough.
//
// Threads: an instance is immutable after construction and may be shared.
class FuzzyKeyMatcher {
 public:
  using Code = GraphemeCoder::Code;
  // Characters per bucket, for keys of at most kMaximumCountedLength characters (so no count overflows).
  using CharacterCounts = std::array<std::uint8_t, 32>;
  static constexpr std::size_t kMaximumCountedLength = 255;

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

  // The counts of a key of at most kMaximumCountedLength characters.
  [[nodiscard]] static CharacterCounts countCharacters(std::span<const Code> key);
  // False when a key with these counts is certainly farther than `limit`; true when it may be
  // within it (always true for a candidate too long to count).
  [[nodiscard]] bool mayBeWithin(const CharacterCounts& songKey, int limit) const;

  [[nodiscard]] int bound() const { return bound_; }
  [[nodiscard]] std::size_t length() const { return candidate_.size(); }

 private:
  std::vector<Code> candidate_;
  int bound_ = 0;
  bool counted_ = false;  // the candidate is short enough for counts_
  CharacterCounts counts_{};
};

}  // namespace kadenzo
