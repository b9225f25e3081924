/*
 * Random byte strings are pushed through the text functions to check that they cope with
 * ill-formed input and return well-formed UTF-8. randomInput makes two strings per round,
 * isValidUtf8 judges the results, and the distance and key rules are checked on the same pair.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "models/KeySignature.h"
#include "models/SongIdentityNormalizer.h"
#include "models/UnicodeText.h"

namespace kadenzo {
namespace {

// True when `s` is well-formed UTF-8 (no surrogates, no overlong forms, nothing past U+10FFFF).
bool isValidUtf8(const std::string& s) {
  // Decodes by hand instead of calling the text functions under test, so their mistakes cannot
  // hide here.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      // Reached by a continuation byte in lead position and by 0xF8 to 0xFF.
      return false;
    }
    // Must come before the loop, which would otherwise read past the end of a cut sequence.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // C0 AF decodes to 0x2F, which fits in one byte, so it is overlong.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Random inputs mixing raw bytes with pieces that matter to the normaliser.
std::string randomInput(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {
      "(", ")", "[", "]", "《", "》", "【", "】", "‹", "›", " - ", "-", "–", "—", "/", "&", "，", "、", "伴奏",
      "live", "QQ音乐", "\u200B", "\uFEFF", "\u3000", "  ", "e\u0301", "🇨🇳", "𝐀", "Ａ", "İ", "ß", "\t", "\n",
      "feat", "♯", "♭", "＃", "Blue", "远方"};
  // Both bounds are inclusive: one step in four adds a raw byte, the others a whole piece.
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<int> length(0, 24);
  // Drawn as int because the distribution is not defined for character types.
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::string s;
  // Counts steps, not bytes; zero gives the empty string, so empty input is covered too.
  const int n = length(rng);
  for (int i = 0; i < n; ++i) {
    if (kind(rng) == 0) {
      s.push_back(static_cast<char>(byte(rng)));
    } else {
      s += pieces[piece(rng)];
    }
  }
  return s;
}

TEST(TextRobustnessTest, EveryTextFunctionTakesArbitraryBytes) {
  // The fixed seed repeats the same inputs on each run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 rng(20261216);
  for (int round = 0; round < 3000; ++round) {
    const std::string a = randomInput(rng);
    const std::string b = randomInput(rng);
    SCOPED_TRACE(::testing::PrintToString(a) + " / " + ::testing::PrintToString(b));

    const std::vector<std::string> outputs = {
        SongIdentityNormalizer::key(a, b),
        SongIdentityNormalizer::cleanTitle(a),
        SongIdentityNormalizer::cleanArtist(a),
        SongIdentityNormalizer::compact(a),
        SongIdentityNormalizer::parseRawTitle(a).first,
        SongIdentityNormalizer::parseRawTitle(a).second,
        SongIdentityNormalizer::preprocess(a),
        SongIdentityNormalizer::stripBracketedNoise(a),
        SongIdentityNormalizer::stripTrailingNoise(a),
        SongIdentityNormalizer::stripCommonSuffix(a),
        text::lowercased(a),
        text::trimWhitespaceAndNewlines(a),
        text::fullwidthToHalfwidth(a),
        text::replaceAll(a, b, "x"),
    };
    // PrintToString escapes the bytes, which keeps a broken result readable in the log.
    for (const auto& out : outputs) ASSERT_TRUE(isValidUtf8(out)) << ::testing::PrintToString(out);
    for (const auto& g : text::graphemes(a)) ASSERT_TRUE(isValidUtf8(g));

    const int d = SongIdentityNormalizer::levenshtein(a, b);
    EXPECT_GE(d, 0);
    EXPECT_EQ(d, SongIdentityNormalizer::levenshtein(b, a));
    // Replacing characters pairwise and adding the rest never costs more than the longer text's
    // character count.
    EXPECT_LE(d, static_cast<int>(std::max(text::graphemeCount(a), text::graphemeCount(b))));
    EXPECT_EQ(SongIdentityNormalizer::levenshtein(a, a), 0);

    // Keys are stable: the compact forms survive a second cleaning unchanged.
    const std::string title = SongIdentityNormalizer::cleanTitle(a);
    // A cleaned title that changed when compacted again would give one song two keys.
    EXPECT_EQ(SongIdentityNormalizer::compact(title), title);
    (void)PitchClass::parse(a);
    (void)KeyMode::parse(a);
    (void)KeySignature::parse(a, b);
  }
}

}  // namespace
}  // namespace kadenzo
