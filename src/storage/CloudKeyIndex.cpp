#include "storage/CloudKeyIndex.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace kadenzo {

namespace {

template <class T>
std::size_t heapBytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

// Growth by doubling can leave up to half of a vector unused; give back what is worth it.
template <class Container>
void trim(Container& c) {
  if (c.capacity() > c.size() + c.size() / 8 + 64) c.shrink_to_fit();
}

}  // namespace

void CloudKeyIndex::Rows::clear() {
  ids.clear();
  keyEnds.clear();
  keyText.clear();
  codeEnds.clear();
  codes.clear();
  counts.clear();
}

std::size_t CloudKeyIndex::Rows::memoryBytes() const {
  return heapBytes(ids) + heapBytes(keyEnds) + keyText.capacity() + heapBytes(codeEnds) + heapBytes(codes) +
         heapBytes(counts);
}

void CloudKeyIndex::beginRebuild() {
  next_.clear();
  next_.ids.reserve(rows_.ids.size());
  next_.keyEnds.reserve(rows_.keyEnds.size());
  next_.keyText.reserve(rows_.keyText.size());
  next_.codeEnds.reserve(rows_.codeEnds.size());
  next_.codes.reserve(rows_.codes.size());
  next_.counts.reserve(rows_.counts.size());
  cursor_ = 0;
}

bool CloudKeyIndex::reuse(const Rows& rows, std::size_t i, std::int64_t rowId, std::string_view songKey) {
  if (i >= rows.ids.size() || rows.ids[i] != rowId) return false;
  const std::size_t keyBegin = i == 0 ? 0 : rows.keyEnds[i - 1];
  if (std::string_view(rows.keyText).substr(keyBegin, rows.keyEnds[i] - keyBegin) != songKey) return false;
  const std::size_t codeBegin = i == 0 ? 0 : rows.codeEnds[i - 1];
  next_.codes.insert(next_.codes.end(), rows.codes.begin() + static_cast<std::ptrdiff_t>(codeBegin),
                     rows.codes.begin() + static_cast<std::ptrdiff_t>(rows.codeEnds[i]));
  return true;
}

void CloudKeyIndex::add(std::int64_t rowId, std::string_view songKey) {
  if (songKey.empty()) return;
  // Rows come in storage order, which is row id order: walk the old rows alongside. Row ids out of
  // order only cost the reuse, never the result (both id and key must be equal).
  while (cursor_ < rows_.ids.size() && rows_.ids[cursor_] < rowId) ++cursor_;
  if (!reuse(rows_, cursor_, rowId, songKey)) coder_.learn(songKey, next_.codes);
  next_.ids.push_back(rowId);
  next_.keyText.append(songKey);
  next_.keyEnds.push_back(next_.keyText.size());
  const std::size_t codeBegin = next_.codeEnds.empty() ? 0 : next_.codeEnds.back();
  next_.codeEnds.push_back(next_.codes.size());
  const std::span<const GraphemeCoder::Code> codes(next_.codes.data() + codeBegin, next_.codes.size() - codeBegin);
  next_.counts.push_back(codes.size() <= FuzzyKeyMatcher::kMaximumCountedLength
                             ? FuzzyKeyMatcher::countCharacters(codes)
                             : FuzzyKeyMatcher::CharacterCounts{});
}

void CloudKeyIndex::finishRebuild() {
  std::swap(rows_, next_);
  // The old rows go now rather than staying as a second copy until the next rebuild.
  next_ = Rows{};
  trim(rows_.ids);
  trim(rows_.keyEnds);
  trim(rows_.keyText);
  trim(rows_.codeEnds);
  trim(rows_.codes);
  trim(rows_.counts);
  cursor_ = 0;
}

std::optional<CloudKeyIndex::Match> CloudKeyIndex::closest(const std::vector<std::string>& candidates) const {
  // A candidate given twice gives the same distances twice: one is enough.
  std::vector<FuzzyKeyMatcher> matchers;
  std::vector<std::string_view> seen;
  for (const std::string& candidate : candidates) {
    if (candidate.empty() || std::find(seen.begin(), seen.end(), candidate) != seen.end()) continue;
    seen.emplace_back(candidate);
    matchers.emplace_back(coder_.lookUp(candidate));
  }
  if (matchers.empty()) return std::nullopt;

  std::optional<Match> best;
  std::size_t codeBegin = 0;
  for (std::size_t i = 0; i < rows_.ids.size(); ++i) {
    const std::size_t codeEnd = rows_.codeEnds[i];
    const std::span<const GraphemeCoder::Code> row(rows_.codes.data() + codeBegin, codeEnd - codeBegin);
    codeBegin = codeEnd;
    // Only a strictly closer row replaces the best one, so the earliest row wins a tie and later
    // rows are asked only for a smaller distance.
    int limit = best ? best->distance - 1 : std::numeric_limits<int>::max();
    std::optional<int> distance;
    for (const FuzzyKeyMatcher& matcher : matchers) {
      const int within = std::min(limit, matcher.bound());
      if (within < 0) continue;
      const auto lengthGap = static_cast<std::ptrdiff_t>(matcher.length()) - static_cast<std::ptrdiff_t>(row.size());
      if (std::abs(lengthGap) > within) continue;
      if (row.size() <= FuzzyKeyMatcher::kMaximumCountedLength && !matcher.mayBeWithin(rows_.counts[i], within)) {
        continue;
      }
      if (const auto d = matcher.distanceWithin(row, within)) {
        distance = d;
        limit = *d - 1;
      }
    }
    if (!distance) continue;
    best = Match{rows_.ids[i], *distance};
    // Nothing can come closer than an identical key.
    if (*distance == 0) break;
  }
  return best;
}

std::size_t CloudKeyIndex::memoryBytes() const {
  return rows_.memoryBytes() + next_.memoryBytes() + coder_.memoryBytes();
}

}  // namespace kadenzo
