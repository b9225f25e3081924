/*
 * Compares one candidate key with song keys in two stages. The constructor fixes the candidate's
 * bound and bucket counts; mayBeWithin() can then reject a row from counts alone, and
 * distanceWithin() runs the banded edit distance. The second does not consult the counts, so the
 * cheap test is the caller's to make first.
 */
#include "storage/FuzzyKeyMatcher.h"

#include <algorithm>
#include <cstdlib>

namespace kadenzo {

namespace {

// Edit distance of a and b when it is at most `limit`, else limit + 1. Only the cells within
// `limit` of the diagonal are computed: an alignment that leaves that band costs more than the limit.
int boundedDistance(std::span<const GraphemeCoder::Code> a, std::span<const GraphemeCoder::Code> b, int limit) {
  const int n = static_cast<int>(a.size());
  const int m = static_cast<int>(b.size());
  const int over = limit + 1;
  if (std::abs(n - m) > limit) return over;
  if (n == 0 || m == 0) return std::max(n, m);
  thread_local std::vector<int> previous;
  thread_local std::vector<int> current;
  previous.assign(static_cast<std::size_t>(m) + 1, over);
  current.assign(static_cast<std::size_t>(m) + 1, over);
  for (int j = 0; j <= std::min(m, limit); ++j) previous[static_cast<std::size_t>(j)] = j;
  for (int i = 1; i <= n; ++i) {
    const int from = std::max(1, i - limit);
    const int to = std::min(m, i + limit);
    // Left edge of the band: column 0 costs i deletions while that fits, otherwise over replaces
    // what an earlier row left in this buffer. With limit 2, row 2 starts at 2 and row 3 at over,
    // which is 3.
    current[static_cast<std::size_t>(from - 1)] = (from == 1 && i <= limit) ? i : over;
    int rowBest = current[static_cast<std::size_t>(from - 1)];
    const auto ai = a[static_cast<std::size_t>(i - 1)];
    for (int j = from; j <= to; ++j) {
      const auto ju = static_cast<std::size_t>(j);
      const int substitution = previous[ju - 1] + (ai == b[ju - 1] ? 0 : 1);
      const int value = std::min({previous[ju] + 1, current[ju - 1] + 1, substitution, over});
      current[ju] = value;
      rowBest = std::min(rowBest, value);
    }
    if (to < m) current[static_cast<std::size_t>(to) + 1] = over;
    // Later rows build on this one and cannot fall below its minimum, so the outcome is settled.
    if (rowBest > limit) return over;
    std::swap(previous, current);
  }
  return previous[static_cast<std::size_t>(m)];
}

std::size_t bucketOf(GraphemeCoder::Code code) { return (code * 0x9E3779B1u) >> 27; }

}  // namespace

FuzzyKeyMatcher::CharacterCounts FuzzyKeyMatcher::countCharacters(std::span<const Code> key) {
  CharacterCounts counts{};
  for (const Code code : key) ++counts[bucketOf(code)];
  return counts;
}

bool FuzzyKeyMatcher::mayBeWithin(const CharacterCounts& songKey, int limit) const {
  if (!counted_) return true;
  int rowBeyond = 0;
  int candidateBeyond = 0;
  for (std::size_t b = 0; b < counts_.size(); ++b) {
    const int difference = int{songKey[b]} - int{counts_[b]};
    if (difference > 0) {
      rowBeyond += difference;
    } else {
      candidateBeyond -= difference;
    }
  }
  // One substitution can account for a surplus on both sides, so the two are not added: surpluses
  // of 2 and 2 may mean distance 2, not 4.
  return std::max(rowBeyond, candidateBeyond) <= limit;
}

int FuzzyKeyMatcher::maximumDistance(std::size_t characters) {
  if (characters < 5) return 1;
  if (characters <= 12) return 2;
  return static_cast<int>(characters / 6);
}

// candidate_ is declared before bound_, so it already holds the codes when its size is read.
FuzzyKeyMatcher::FuzzyKeyMatcher(std::vector<Code> candidate)
    : candidate_(std::move(candidate)), bound_(maximumDistance(candidate_.size())) {
  counted_ = candidate_.size() <= kMaximumCountedLength;
  if (counted_) counts_ = countCharacters(candidate_);
}

std::optional<int> FuzzyKeyMatcher::distanceWithin(std::span<const Code> songKey, int limit) const {
  limit = std::min(limit, bound_);
  // A caller that has found distance 0 may ask for less, giving -1: nothing qualifies.
  if (limit < 0) return std::nullopt;
  const int d = boundedDistance(candidate_, songKey, limit);
  if (d <= limit) return d;
  return std::nullopt;
}

}  // namespace kadenzo
