#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kadenzo {

// One of the twelve pitch classes; its raw value 0 (C) to 11 (B) is what is stored and sent.
class PitchClass {
 public:
  enum Value : std::uint8_t { C, CSharp, D, DSharp, E, F, FSharp, G, GSharp, A, ASharp, B };

  constexpr PitchClass(Value v) noexcept : value_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr operator Value() const noexcept { return value_; }  // NOLINT(google-explicit-constructor)

  // 0...11 give that pitch class; any other number gives none.
  [[nodiscard]] static constexpr std::optional<PitchClass> fromRawValue(long long raw) noexcept {
    if (raw < 0 || raw > 11) return std::nullopt;
    return PitchClass(static_cast<Value>(raw));
  }
  [[nodiscard]] constexpr int rawValue() const noexcept { return value_; }
  [[nodiscard]] constexpr int id() const noexcept { return value_; }

  // Display name with the music sharp and flat signs ("C♯", "E♭").
  [[nodiscard]] std::string_view symbol() const noexcept;
  // ASCII name ("C#", "Eb").
  [[nodiscard]] std::string_view ascii() const noexcept;

  // A note name typed by a person ("F♯", "db", "C＃", "10") to a pitch class, or none.
  [[nodiscard]] static std::optional<PitchClass> parse(std::string_view text);

  static const std::array<PitchClass, 12> allCases;

 private:
  Value value_;
};

// Major or minor; raw values "Major" and "Minor".
class KeyMode {
 public:
  enum Value : std::uint8_t { major, minor };

  constexpr KeyMode(Value v) noexcept : value_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr operator Value() const noexcept { return value_; }  // NOLINT(google-explicit-constructor)

  [[nodiscard]] std::string_view rawValue() const noexcept { return value_ == major ? "Major" : "Minor"; }
  [[nodiscard]] std::string_view id() const noexcept { return rawValue(); }
  // "Major" / "Minor" exactly; anything else gives none.
  [[nodiscard]] static std::optional<KeyMode> fromRawValue(std::string_view raw) noexcept;

  // A mode typed by a person ("maj", "natural minor", "大调", "1") to a mode, or none.
  [[nodiscard]] static std::optional<KeyMode> parse(std::string_view text);

  static const std::array<KeyMode, 2> allCases;

 private:
  Value value_;
};

// A musical key: a root pitch class and a mode.
struct KeySignature {
  PitchClass root;
  KeyMode mode;

  // ASCII root, "_", mode ("C#_Minor").
  [[nodiscard]] std::string id() const;
  // Display root, blank, mode ("C♯ Minor").
  [[nodiscard]] std::string description() const;

  // Root and scale texts from the cloud table to a key, or none (see KeySignature.cpp).
  [[nodiscard]] static std::optional<KeySignature> parse(std::optional<std::string_view> root,
                                                         std::optional<std::string_view> scale);

  friend constexpr bool operator==(const KeySignature& a, const KeySignature& b) noexcept {
    return a.root == b.root && a.mode == b.mode;
  }
};

}  // namespace kadenzo

template <>
struct std::hash<kadenzo::KeySignature> {
  std::size_t operator()(const kadenzo::KeySignature& k) const noexcept {
    return static_cast<std::size_t>(k.root.rawValue() * 2 + (k.mode == kadenzo::KeyMode::minor ? 1 : 0));
  }
};
