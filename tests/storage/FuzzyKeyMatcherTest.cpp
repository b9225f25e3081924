#include "storage/FuzzyKeyMatcher.h"

#include <gtest/gtest.h>

#include <random>

#include "models/SongIdentityNormalizer.h"
#include "models/UnicodeText.h"
#include "storage/GraphemeCoder.h"

namespace kadenzo {
namespace {

TEST(FuzzyKeyMatcherTest, TheBoundGrowsWithTheLength) {
  const struct {
    std::size_t characters;
    int bound;
  } cases[] = {{0, 1}, {1, 1}, {4, 1}, {5, 2}, {12, 2}, {13, 2}, {17, 2}, {18, 3}, {23, 3}, {24, 4}, {29, 4}, {30, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.characters);
    EXPECT_EQ(FuzzyKeyMatcher::maximumDistance(c.characters), c.bound);
  }
}

// The coder and the matcher together must give exactly what the edit distance over user-perceived
// characters gives, whichever way a key is decoded. Keys are drawn from pieces that stand alone
// (ASCII, ideographs, kana, Hangul syllables, precomposed letters) and pieces that join their
// neighbours or change under normalisation (combining marks, Hangul jamo, CR LF, joiners, flags,
// emoji modifiers, decomposed letters, ill-formed bytes). Rows are learned by one coder that lives
// through all rounds; candidates are only looked up, so characters it never met take part too.
TEST(FuzzyKeyMatcherTest, AgreesWithTheEditDistanceOnMixedText) {
  const std::vector<std::string> pieces = {
      "a", "b", "c", "_", "1", "9", "夜", "空", "星", "の", "カ", "한", "글", "é", "ß", "ø",
      "\u0301", "\u0308", "\u1100", "\u1161", "\u11A8", "\r", "\n", "\u200D", "\U0001F1E8", "\U0001F1F3",
      "\U0001F44D", "\U0001F3FD", "e\u0301", "\xFF", "\t", "\u0E33", "\u0915\u094D",
  };
  std::mt19937 random(20260301);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> simpleOnly(0, 2);
  const auto randomKey = [&](int length, bool simple) {
    std::string key;
    for (int i = 0; i < length; ++i) key += pieces[simple ? pick(random) % 16 : pick(random)];
    return key;
  };
  const auto mutate = [&](std::string key, bool simple) {
    // A few edits: insert, delete or replace a piece.
    const int edits = std::uniform_int_distribution<int>(0, 4)(random);
    for (int e = 0; e < edits && !key.empty(); ++e) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, key.size() - 1)(random);
      const std::string piece = pieces[simple ? pick(random) % 16 : pick(random)];
      switch (std::uniform_int_distribution<int>(0, 2)(random)) {
        case 0: key.insert(at, piece); break;
        case 1: key.erase(at, 1); break;
        default: key.replace(at, 1, piece); break;
      }
    }
    return key;
  };

  GraphemeCoder coder;
  int checked = 0;
  for (int round = 0; round < 3000; ++round) {
    const bool simple = simpleOnly(random) != 0;
    const std::string candidate = randomKey(std::uniform_int_distribution<int>(1, 26)(random), simple);
    const std::string row = std::uniform_int_distribution<int>(0, 3)(random) == 0
                                ? randomKey(std::uniform_int_distribution<int>(0, 26)(random), simple)
                                : mutate(candidate, simple);
    const int distance = SongIdentityNormalizer::levenshtein(candidate, row);
    const int bound = FuzzyKeyMatcher::maximumDistance(text::graphemeCount(candidate));
    std::vector<GraphemeCoder::Code> rowCodes;
    coder.learn(row, rowCodes);
    const FuzzyKeyMatcher matcher(coder.lookUp(candidate));
    ASSERT_EQ(matcher.bound(), bound);
    const std::optional<int> expected = distance <= bound ? std::optional(distance) : std::nullopt;
    ASSERT_EQ(matcher.acceptedDistance(rowCodes), expected) << "candidate '" << candidate << "' row '" << row << "'";
    // A smaller limit only asks whether the row is closer than that.
    const int limit = std::uniform_int_distribution<int>(0, bound)(random);
    ASSERT_EQ(matcher.distanceWithin(rowCodes, limit), distance <= limit ? std::optional(distance) : std::nullopt);
    if (expected) ++checked;
  }
  // Enough of the pairs were close enough to be accepted for the comparison to mean something.
  EXPECT_GT(checked, 600);
}

TEST(FuzzyKeyMatcherTest, CanonicallyEquivalentCharactersShareACodeAndUnknownOnesMatchNothing) {
  GraphemeCoder coder;
  std::vector<GraphemeCoder::Code> decomposed;
  coder.learn("cafe\u0301", decomposed);
  // "é" composed is one code point; "q" with a macron below stays two code points in NFC.
  EXPECT_EQ(coder.lookUp("caf\u00E9"), decomposed);
  EXPECT_EQ(decomposed.size(), 4u);
  EXPECT_EQ(coder.learnedCount(), 0u);

  std::vector<GraphemeCoder::Code> marked;
  coder.learn("q\u0331a", marked);
  ASSERT_EQ(marked.size(), 2u);
  EXPECT_EQ(coder.learnedCount(), 1u);
  EXPECT_EQ(coder.lookUp("q\u0331"), std::vector<GraphemeCoder::Code>{marked[0]});
  // A character the rows never held cannot equal any of their characters.
  const auto unknown = coder.lookUp("x\u0331a");
  ASSERT_EQ(unknown.size(), 2u);
  EXPECT_EQ(unknown[0], GraphemeCoder::kUnknown);
  EXPECT_EQ(FuzzyKeyMatcher(unknown).acceptedDistance(marked), 1);
  EXPECT_EQ(coder.learnedCount(), 1u);
}

}  // namespace
}  // namespace kadenzo
