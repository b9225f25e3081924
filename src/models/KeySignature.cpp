/*
 * Turns typed or stored text into pitch classes, modes and whole keys, and turns those back into
 * names. KeySignature::parse trims and splits its input, then hands the parts to PitchClass::parse
 * and KeyMode::parse. The root decides whether there is a key at all; the mode has a fallback.
 */
#include "models/KeySignature.h"

#include <utility>

#include "models/NumberText.h"
#include "models/UnicodeText.h"

namespace kadenzo {

namespace {

// Indexed by the raw pitch class, as is kAscii, so both must keep the order of PitchClass::Value.
constexpr std::array<std::string_view, 12> kSymbols = {"C", "C♯", "D", "E♭", "E", "F",
                                                        "F♯", "G", "A♭", "A", "B♭", "B"};
constexpr std::array<std::string_view, 12> kAscii = {"C", "C#", "D", "Eb", "E", "F",
                                                      "F#", "G", "Ab", "A", "Bb", "B"};

// Bare note names, lower case; no B#, no double sharps or flats.
constexpr std::array<std::pair<std::string_view, int>, 20> kNoteNames = {{
    {"c", 0}, {"c#", 1}, {"db", 1}, {"d", 2}, {"d#", 3}, {"eb", 3}, {"e", 4}, {"fb", 4}, {"e#", 5}, {"f", 5},
    {"f#", 6}, {"gb", 6}, {"g", 7}, {"g#", 8}, {"ab", 8}, {"a", 9}, {"a#", 10}, {"bb", 10}, {"b", 11}, {"cb", 11},
}};

}  // namespace

const std::array<PitchClass, 12> PitchClass::allCases = {C, CSharp, D, DSharp, E, F, FSharp, G, GSharp, A, ASharp, B};
const std::array<KeyMode, 2> KeyMode::allCases = {major, minor};

std::string_view PitchClass::symbol() const noexcept { return kSymbols[value_]; }
std::string_view PitchClass::ascii() const noexcept { return kAscii[value_]; }

std::optional<PitchClass> PitchClass::parse(std::string_view text) {
  // Lower case first, then the three sign replacements, because kNoteNames holds only lower-case
  // ASCII spellings: "E♭" becomes "eb" and gives 3.
  std::string t = text::lowercased(text::trimWhitespaceAndNewlines(text));
  t = text::replaceAll(t, "♯", "#");
  t = text::replaceAll(t, "♭", "b");
  t = text::replaceAll(t, "＃", "#");
  for (const auto& [name, number] : kNoteNames) {
    if (t == name) return PitchClass(static_cast<Value>(number));
  }
  if (t.empty()) return std::nullopt;
  // Text that is no note name may be a raw value: "10" gives ASharp, "12" is out of range and
  // gives none.
  if (const auto n = text::parseInteger(t)) return fromRawValue(*n);
  return std::nullopt;
}

std::optional<KeyMode> KeyMode::fromRawValue(std::string_view raw) noexcept {
  if (raw == "Major") return KeyMode(major);
  if (raw == "Minor") return KeyMode(minor);
  return std::nullopt;
}

std::optional<KeyMode> KeyMode::parse(std::string_view text) {
  const std::string t = text::lowercased(text::trimWhitespaceAndNewlines(text));
  // Prefixes are enough here, so "major" and "maj" both match; the digits are the enum values of
  // the two modes.
  if (t.starts_with("maj") || t == "大调" || t == "0") return KeyMode(major);
  if (t.starts_with("min") || t.starts_with("nat") || t == "小调" || t == "1") return KeyMode(minor);
  return std::nullopt;
}

std::string KeySignature::id() const { return std::string(root.ascii()) + "_" + std::string(mode.rawValue()); }

std::string KeySignature::description() const {
  return std::string(root.symbol()) + " " + std::string(mode.rawValue());
}

std::optional<KeySignature> KeySignature::parse(std::optional<std::string_view> root,
                                                std::optional<std::string_view> scale) {
  std::string rootText = text::trimWhitespaceAndNewlines(root.value_or(std::string_view{}));
  std::string scaleText = text::trimWhitespaceAndNewlines(scale.value_or(std::string_view{}));
  // The root text is split only when no scale text came with it. The cut is at the first blank, so
  // "F# natural minor" becomes "F#" and "natural minor".
  if (scaleText.empty()) {
    if (const auto blank = rootText.find(' '); blank != std::string::npos) {
      scaleText = rootText.substr(blank + 1);
      rootText.resize(blank);
    }
  }
  const auto pitch = PitchClass::parse(rootText);
  if (!pitch) return std::nullopt;
  // A missing or unrecognised mode counts as major, whereas an unreadable root has already
  // rejected the key.
  return KeySignature{*pitch, KeyMode::parse(scaleText).value_or(KeyMode::major)};
}

}  // namespace kadenzo
