/*
 * Checks KeyProfileMatcher at two levels: pearson on small vectors with known correlations, then
 * bestKey on whole twelve-bin chroma vectors. The bestKey inputs are the matcher's own profiles
 * turned to a chosen root, so the right key and a score of 1 are known in advance. An all-zero
 * chroma covers the tie.
 */
#include "detection/KeyProfileMatcher.h"

#include <gtest/gtest.h>

#include <vector>

namespace kadenzo {
namespace {

TEST(KeyProfileMatcherTest, PearsonEdgeCases) {
  struct Case {
    const char* name;
    std::vector<double> x, y;
    double expected;
  };
  // Unequal lengths, fewer than two values and a constant side leave no correlation to compute,
  // and the expected answer is 0, not NaN. In the uncorrelated case both means are 0 and the
  // products 1, -1, -1, 1 sum to 0.
  const std::vector<Case> cases = {
      {"different lengths", {1, 2, 3}, {1, 2}, 0},
      {"one value", {1}, {2}, 0},
      {"empty", {}, {}, 0},
      {"constant", {2, 2, 2}, {1, 2, 3}, 0},
      {"the same line", {1, 2, 3}, {10, 20, 30}, 1},
      {"opposite", {1, 2, 3}, {3, 2, 1}, -1},
      {"uncorrelated", {1, -1, 1, -1}, {1, 1, -1, -1}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(KeyProfileMatcher::pearson(c.x, c.y), c.expected, 1e-12);
  }
}

std::array<double, 12> rotated(const std::array<double, 12>& profile, int root) {
  std::array<double, 12> out{};
  // Adding 12 keeps the index from going negative. With root 7, bin 7 takes profile[0] and bin 0
  // takes profile[5].
  for (int c = 0; c < 12; ++c) out[static_cast<std::size_t>(c)] = profile[static_cast<std::size_t>((c - root + 12) % 12)];
  return out;
}

TEST(KeyProfileMatcherTest, AProfileFindsItsOwnKey) {
  struct Case {
    std::array<double, 12> chroma;
    KeySignature expected;
  };
  const Case cases[] = {
      {rotated(KeyProfileMatcher::major, 7), {PitchClass::G, KeyMode::major}},
      {rotated(KeyProfileMatcher::minor, 9), {PitchClass::A, KeyMode::minor}},
      {rotated(KeyProfileMatcher::major, 3), {PitchClass::DSharp, KeyMode::major}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.id());
    const auto match = KeyProfileMatcher::bestKey(c.chroma);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->key, c.expected);
    EXPECT_NEAR(match->score, 1.0, 1e-12);
    EXPECT_NEAR(match->confidence, 1.0, 1e-12);
    EXPECT_LT(match->runnerUp, match->score);
    EXPECT_NEAR(match->margin, match->score - match->runnerUp, 1e-12);
  }
}

TEST(KeyProfileMatcherTest, EqualScoresKeepTheBuildingOrder) {
  // Silence correlates 0 with every key: the first candidate built, C major, wins.
  const std::array<double, 12> silence{};
  const auto match = KeyProfileMatcher::bestKey(silence);
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->key, (KeySignature{PitchClass::C, KeyMode::major}));
  EXPECT_EQ(match->score, 0.0);
  EXPECT_EQ(match->margin, 0.0);
  EXPECT_EQ(match->confidence, 0.0);
}

}  // namespace
}  // namespace kadenzo
