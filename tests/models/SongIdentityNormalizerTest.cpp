/*
 * Tables of raw song texts and exact expected results pin down how titles and artists are reduced
 * to a comparable key. The cleaners are checked first, then the key that joins their results, then
 * the compacting, splitting, distance and single stripping steps. Every call is static and the
 * tests share no state, so they can run in any order.
 */
#include "models/SongIdentityNormalizer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kadenzo {
namespace {

using N = SongIdentityNormalizer;

struct TextCase {
  const char* input;
  const char* expected;
};

// "Olive" contains "live", so its bracket goes; "(feat. Kai)" holds no keyword and loses just its
// punctuation. Text inside title marks replaces the whole title, unless it is blank: "《 》Blue"
// gives "blue". A noise word that is itself the marked title, as in "《伴奏》", stays.
TEST(SongIdentityNormalizerTest, CleanTitle) {
  const TextCase cases[] = {
      // Bracketed noise: the keyword test is a plain substring test.
      {"Blue Harbor (Live)", "blueharbor"},
      {"Blue Harbor (Acoustic Version)", "blueharbor"},
      {"Blue Harbor (Olive)", "blueharbor"},
      {"Blue Harbor (feat. Kai)", "blueharborfeatkai"},
      {"Blue Harbor ()", "blueharbor"},
      {"Blue Harbor (Intro", "blueharborintro"},
      {"A ((live) x) B", "ab"},
      {"A [B (x)]", "abx"},
      {"Blue Harbor) x", "blueharborx"},
      // Platform suffixes and common suffixes.
      {"Blue Harbor - QQ音乐", "blueharbor"},
      {"远方的灯 - 伴奏", "远方的灯"},
      {"Blue Harbor - DJ版", "blueharbor"},
      {"Blue Harbor - Radio Edit", "blueharborradioedit"},
      {"Blue Harbor - Live - 哔哩哔哩", "blueharbor"},
      {"Blue Harbor – Remix", "blueharbor"},
      {"Blue Harbor| 酷狗音乐", "blueharbor"},
      // Title marks.
      {"远方的灯【伴奏】", "远方的灯"},
      {"《远方的灯》电影原声", "远方的灯"},
      {"《伴奏》", "伴奏"},
      {"《 》Blue", "blue"},
      {"《远方的灯 - QQ音乐》", "远方的灯"},
      // Width, spacing and invisible characters.
      {"ＡＢＣ１２３", "abc123"},
      {"\u200BBlue\uFEFF Harbor", "blueharbor"},
      {"Blue\u3000Harbor（Live）", "blueharbor"},
      {"", ""},
      {"!!! 🎵", ""},
      {"𝐀bc", "bc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(N::cleanTitle(c.input), c.expected);
  }
}

// The first non-empty name is kept, so "/Kai" gives "kai" and not an empty artist.
TEST(SongIdentityNormalizerTest, CleanArtist) {
  const TextCase cases[] = {
      {"Mira Lane / Kai", "miralane"}, {"Mira Lane & Kai", "miralane"}, {"Mira Lane, Kai", "miralane"},
      {"Mira Lane (Live)", "miralane"}, {"/Kai", "kai"},
      // The width transform turns the ideographic comma into its half-width form, so it no
      // longer separates artists.
      {"米拉、凯", "米拉凯"},
      {"Mira Lane，Kai", "miralane"}, {"Mira - QQ音乐", "mira"}, {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(N::cleanArtist(c.input), c.expected);
  }
}

// The artist comes first and the underscore appears only between two non-empty parts. Emptiness is
// judged after cleaning: "!!! 🎉" cleans to nothing, so that key is the artist alone.
TEST(SongIdentityNormalizerTest, Key) {
  const struct {
    const char* title;
    const char* artist;
    const char* expected;
  } cases[] = {
      {"Blue Harbor (Live)", "Mira Lane / Kai", "miralane_blueharbor"},
      {"Blue Harbor", "", "blueharbor"},
      {"", "Mira Lane", "miralane"},
      {"", "", ""},
      {"!!! 🎉", "Mira Lane", "miralane"},
      {"远方的灯 - 伴奏", "米拉", "米拉_远方的灯"},
  };
  for (const auto& c : cases) {
    // The std::string is needed because two const char* cannot be added.
    SCOPED_TRACE(std::string(c.title) + " / " + c.artist);
    EXPECT_EQ(N::key(c.title, c.artist), c.expected);
  }
}

TEST(SongIdentityNormalizerTest, CanonicallyEquivalentInputsGiveTheSameKey) {
  const std::string composed = "Caf\u00E9";      // é as one scalar
  const std::string decomposed = "Cafe\u0301";   // e + combining acute
  EXPECT_EQ(N::key(composed, "Zoë"), N::key(decomposed, "Zoe\u0308"));
  // Equal keys alone would also pass if both stayed decomposed; this fixes the composed form as
  // the result.
  EXPECT_EQ(N::cleanTitle(decomposed), "caf\u00E9");
}

TEST(SongIdentityNormalizerTest, Compact) {
  const TextCase cases[] = {
      {"Blue Harbor!", "blueharbor"},
      {"ＡＢＣ", "ａｂｃ"},  // compact alone keeps full-width forms, lower-cased
      {"a\u0301", "\u00E1"},
      {"𝐀𝐁x", "x"},     // letters beyond the BMP are dropped
      {"½ Ⅻ 3", "½ⅻ3"},
      {"😀 - _", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(N::compact(c.input), c.expected);
  }
}

// The first part is the title by default, but "QXZ", "A&B" or "Mira feat. Kai" in front swaps the
// two. "QXZ - J.K.L" is not swapped. A dash without blanks also splits, so "Blue-Harbor - Mira"
// gives "Blue" and "Harbor" and drops the third part. If nothing but separators or a platform name
// is there, the raw text comes back as the title.
TEST(SongIdentityNormalizerTest, ParseRawTitle) {
  const struct {
    const char* raw;
    const char* title;
    const char* artist;
  } cases[] = {
      {"Blue Harbor - Mira Lane - Spotify", "Blue Harbor", "Mira Lane"},
      {"QXZ - Blue Harbor", "Blue Harbor", "QXZ"},
      {"Mira feat. Kai - Blue Harbor", "Blue Harbor", "Mira feat. Kai"},
      {"QXZ - J.K.L", "QXZ", "J.K.L"},
      {"Blue Harbor - 网易云音乐", "Blue Harbor", ""},
      {"网易云音乐", "网易云音乐", ""},
      {"Blue-Harbor - Mira", "Blue", "Harbor"},
      {"- -", "- -", ""},
      {"远方的灯 — 米拉", "远方的灯", "米拉"},
      {"A&B - Blue Harbor", "Blue Harbor", "A&B"},
      {"  Blue Harbor  ", "Blue Harbor", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    // The outer parentheses keep the macro from splitting its arguments at the commas of the pair.
    EXPECT_EQ(N::parseRawTitle(c.raw), (std::pair<std::string, std::string>{c.title, c.artist}));
  }
}

TEST(SongIdentityNormalizerTest, Levenshtein) {
  const struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"flaw", "lawn", 2}, {"blueharbor", "blueharbour", 1}, {"", "abc", 3}, {"abc", "", 3},
      {"远方的灯", "远方灯", 1}, {"", "", 0}, {"same", "same", 0},
      {"e\u0301", "\u00E9", 0},     // canonically equivalent characters are equal
      {"🇨🇳a", "a", 1},             // a flag is one character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(N::levenshtein(c.a, c.b), c.expected);
    // The distance must not depend on argument order, so each row is also run swapped.
    EXPECT_EQ(N::levenshtein(c.b, c.a), c.expected);
  }
}

TEST(SongIdentityNormalizerTest, Steps) {
  EXPECT_EQ(N::preprocess("  A（B）  【C】  《D》 —E–F\u3000 "), "A(B) [C] ‹D› -E-F");
  // Each suffix is tried once; the blank left before a removed suffix stops the next one.
  EXPECT_EQ(N::stripTrailingNoise("Blue Harbor - qq音乐 - QQ音乐"), "Blue Harbor - qq音乐 ");
  // The platform name matches in any case, and the blank before the dash is left for a later step
  // to trim.
  EXPECT_EQ(N::stripTrailingNoise("Blue Harbor - SPOTIFY"), "Blue Harbor ");
  EXPECT_EQ(N::stripCommonSuffix("A - b - Live Version"), "A - b");
  EXPECT_EQ(N::stripCommonSuffix("A - Live - b"), "A - Live - b") << "only the last part after the separator counts";
  // Brackets without a keyword become one blank each, while the "[伴奏]" group vanishes. Between b
  // and c that makes four blanks: one for ")", two already there, one for "‹".
  EXPECT_EQ(N::stripBracketedNoise("A (b) [伴奏] ‹c›"), "A  b    c ");
}

}  // namespace
}  // namespace kadenzo
