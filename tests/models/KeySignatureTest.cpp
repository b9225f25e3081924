/*
 * Fixes how pitch classes, modes and whole keys are read from loose text and written back. Note
 * and mode are parsed separately, then combined by the key parser, which accepts either two texts
 * or a single one holding both. Unreadable notes give an empty result, and the tables show which
 * spellings count. The last test closes the circle by parsing the written names of all 24 keys.
 */
#include "models/KeySignature.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace kadenzo {
namespace {

TEST(PitchClassTest, NamesAndRawValues) {
  // The index is the raw value. Each pitch class has one fixed spelling, some with sharps and some
  // with flats, so 3 is E♭ and never D♯.
  const char* symbols[] = {"C", "C♯", "D", "E♭", "E", "F", "F♯", "G", "A♭", "A", "B♭", "B"};
  const char* ascii[] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
  for (int i = 0; i < 12; ++i) {
    const auto pc = PitchClass::fromRawValue(i);
    ASSERT_TRUE(pc);
    EXPECT_EQ(pc->rawValue(), i);
    EXPECT_EQ(pc->symbol(), symbols[i]);
    EXPECT_EQ(pc->ascii(), ascii[i]);
    EXPECT_EQ(PitchClass::allCases[static_cast<std::size_t>(i)], *pc);
  }
  EXPECT_FALSE(PitchClass::fromRawValue(12));
  EXPECT_FALSE(PitchClass::fromRawValue(-1));
}

// A text is a note name or a whole number from 0 to 11, with spaces around it ignored. Flats may
// wrap below C, so Cb is 11, but B# is refused. Digits must be ASCII, and a number too long for an
// integer is refused like any other.
TEST(PitchClassTest, ParseNoteTexts) {
  const struct {
    const char* text;
    std::optional<int> expected;
  } cases[] = {
      {" F♯ ", 6}, {"Db", 1}, {"E#", 5}, {"Fb", 4}, {"Cb", 11}, {"C＃", 1}, {"B#", std::nullopt},
      {"10", 10},  {"+3", 3}, {"12", std::nullopt}, {"-1", std::nullopt}, {"Am", std::nullopt},
      {"", std::nullopt}, {"   ", std::nullopt}, {"e♭", 3}, {"\nA\t", 9}, {"+", std::nullopt},
      {"1.0", std::nullopt}, {"٣", std::nullopt}, {"99999999999999999999999", std::nullopt}, {"-0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto pc = PitchClass::parse(c.text);
    // Stops the test before a missing result could be dereferenced.
    ASSERT_EQ(pc.has_value(), c.expected.has_value());
    if (pc) {
      EXPECT_EQ(pc->rawValue(), *c.expected);
    }
  }
}

// Case and surrounding spaces do not matter, and longer forms such as "MAJ7" or "natural minor"
// are recognised, but a lone "m" is not enough.
TEST(KeyModeTest, ParseModeTexts) {
  const struct {
    const char* text;
    std::optional<KeyMode> expected;
  } cases[] = {
      {"Major", KeyMode::major},  {"MAJ7", KeyMode::major},   {" major ", KeyMode::major},
      {"Minor", KeyMode::minor},  {"natural minor", KeyMode::minor}, {"min.", KeyMode::minor},
      {"大调", KeyMode::major},   {"0", KeyMode::major},      {"小调", KeyMode::minor},
      {"1", KeyMode::minor},      {"m", std::nullopt},        {"dorian", std::nullopt},
      {"2", std::nullopt},        {"", std::nullopt},         {" 小调\n", KeyMode::minor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KeyMode::parse(c.text), c.expected);
  }
  EXPECT_EQ(KeyMode::fromRawValue("Minor"), KeyMode::minor);
  // The raw value, unlike parsed text, must match exactly.
  EXPECT_FALSE(KeyMode::fromRawValue("minor"));
}

// With the scale missing or empty, the root text may carry the mode, and a bare note means major.
// An unknown scale such as "dorian" also falls back to major. Once a scale is given, "Bb minor" no
// longer passes as a root.
TEST(KeySignatureTest, ParseRootAndScale) {
  using K = KeySignature;
  const struct {
    std::optional<std::string> root;
    std::optional<std::string> scale;
    std::optional<K> expected;
  } cases[] = {
      {"C# minor", std::nullopt, K{PitchClass::CSharp, KeyMode::minor}},
      {"C#  minor", "", K{PitchClass::CSharp, KeyMode::minor}},
      {"A", std::nullopt, K{PitchClass::A, KeyMode::major}},
      {"Eb", "dorian", K{PitchClass::DSharp, KeyMode::major}},
      {"Am", std::nullopt, std::nullopt},
      {std::nullopt, "minor", std::nullopt},
      {"Bb minor", "Major", std::nullopt},
      {" G ", " 小调 ", K{PitchClass::G, KeyMode::minor}},
      {"9", "1", K{PitchClass::A, KeyMode::minor}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root.value_or("<none>") + " / " + c.scale.value_or("<none>"));
    // The views point into the strings of the case, which outlive the call.
    const auto root = c.root ? std::optional<std::string_view>(*c.root) : std::nullopt;
    const auto scale = c.scale ? std::optional<std::string_view>(*c.scale) : std::nullopt;
    EXPECT_EQ(KeySignature::parse(root, scale), c.expected);
  }
}

TEST(KeySignatureTest, IdentifiersAndDescriptions) {
  EXPECT_EQ((KeySignature{PitchClass::ASharp, KeyMode::minor}.description()), "B♭ Minor");
  // The identifier uses the ASCII spelling and an underscore, the description the musical symbols.
  EXPECT_EQ((KeySignature{PitchClass::ASharp, KeyMode::minor}.id()), "Bb_Minor");
  EXPECT_EQ((KeySignature{PitchClass::CSharp, KeyMode::minor}.description()), "C♯ Minor");
  EXPECT_EQ((KeySignature{PitchClass::CSharp, KeyMode::minor}.id()), "C#_Minor");
  EXPECT_EQ((KeySignature{PitchClass::A, KeyMode::minor}.description()), "A Minor");

  std::set<std::string> ids;
  std::set<std::size_t> hashes;
  for (PitchClass root : PitchClass::allCases) {
    for (KeyMode mode : KeyMode::allCases) {
      const KeySignature k{root, mode};
      ids.insert(k.id());
      hashes.insert(std::hash<KeySignature>{}(k));
      EXPECT_EQ(KeySignature::parse(std::string(root.ascii()), std::string(mode.rawValue())), k);
    }
  }
  EXPECT_EQ(ids.size(), 24u);
  // Stricter than std::hash requires in general: none of the 24 keys may share a hash.
  EXPECT_EQ(hashes.size(), 24u);
}

}  // namespace
}  // namespace kadenzo
