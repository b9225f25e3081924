#include "storage/CloudKeyIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "models/SongIdentityNormalizer.h"
#include "models/UnicodeText.h"
#include "storage/FuzzyKeyMatcher.h"

namespace kadenzo {
namespace {

using Row = std::pair<std::int64_t, std::string>;

// Every row in order, each candidate's edit distance within its bound, the first row with the
// smallest distance.
std::optional<CloudKeyIndex::Match> plainClosest(const std::vector<Row>& rows,
                                                 const std::vector<std::string>& candidates) {
  std::optional<CloudKeyIndex::Match> best;
  for (const auto& [id, key] : rows) {
    if (key.empty()) continue;
    std::optional<int> distance;
    for (const std::string& candidate : candidates) {
      if (candidate.empty()) continue;
      const int d = SongIdentityNormalizer::levenshtein(candidate, key);
      if (d <= FuzzyKeyMatcher::maximumDistance(text::graphemeCount(candidate)) && (!distance || d < *distance)) {
        distance = d;
      }
    }
    if (distance && (!best || *distance < best->distance)) best = CloudKeyIndex::Match{id, *distance};
  }
  return best;
}

// Rows change between rebuilds the way a mirror does (keys replaced under the same row id, rows
// deleted, rows added at the end, keys emptied), and once arrive out of row id order; after every
// rebuild the index must answer as the plain comparison over the rows as they are now, so no codes
// of a replaced key survive the reuse of unchanged rows.
TEST(CloudKeyIndexTest, EveryRebuildAnswersAsThePlainComparisonOfTheRowsAsTheyAreNow) {
  const std::vector<std::string> pieces = {"a", "b", "c", "d", "夜", "空", "é", "e\u0301", "o\u0323\u0302",
                                           "q\u0331", "\u1100\u1161", "한", "\r\n", "\U0001F44D\U0001F3FD", "\xFF"};
  std::mt19937 random(18);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const auto randomKey = [&] {
    std::string key;
    for (std::size_t i = 1 + pick(7); i > 0; --i) key += pieces[pick(pieces.size())];
    return key;
  };

  std::vector<Row> rows;
  std::int64_t nextId = 1;
  for (int i = 0; i < 150; ++i) rows.emplace_back(nextId++, randomKey());

  CloudKeyIndex index;
  int found = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    for (auto& row : rows) {
      if (pick(10) == 0) row.second = randomKey();
      if (pick(40) == 0) row.second.clear();
    }
    std::erase_if(rows, [&](const Row&) { return pick(15) == 0; });
    for (int i = 0; i < 10; ++i) rows.emplace_back(nextId++, randomKey());
    std::vector<Row> order = rows;
    if (round == 7) std::shuffle(order.begin(), order.end(), random);

    index.beginRebuild();
    for (const auto& [id, key] : order) index.add(id, key);
    index.finishRebuild();

    for (int q = 0; q < 12; ++q) {
      std::vector<std::string> candidates{q % 3 == 0 ? randomKey()
                                                     : order[pick(order.size())].second + pieces[pick(4)]};
      if (q % 2 == 0) candidates.push_back(randomKey());
      if (q % 5 == 0) candidates.push_back(candidates.front());
      const auto expected = plainClosest(order, candidates);
      ASSERT_EQ(index.closest(candidates), expected) << "candidate '" << candidates.front() << "'";
      if (expected) ++found;
    }
  }
  EXPECT_GT(found, 40);
  EXPECT_EQ(index.closest({"", ""}), std::nullopt);
}

}  // namespace
}  // namespace kadenzo
