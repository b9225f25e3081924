#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "models/KeySignature.h"
#include "runtime/Clock.h"

namespace kadenzo {

// Where a key came from; raw values equal the case names.
enum class KeySource { manual, cloud, ai };

inline constexpr std::array<KeySource, 3> kAllKeySources = {KeySource::manual, KeySource::cloud, KeySource::ai};

[[nodiscard]] constexpr std::string_view rawValue(KeySource s) noexcept {
  switch (s) {
    case KeySource::manual: return "manual";
    case KeySource::cloud: return "cloud";
    case KeySource::ai: return "ai";
  }
  return "ai";
}
[[nodiscard]] constexpr std::optional<KeySource> keySourceFromRawValue(std::string_view raw) noexcept {
  for (KeySource s : kAllKeySources) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

// A decided or estimated key with its tier.
struct KeyResult {
  KeySignature key;
  double confidence = 0;  // 0 to 1
  runtime::TimePoint timestamp;  // wall time, for showing when
  KeySource source = KeySource::ai;
  std::optional<std::string> detail;

  friend bool operator==(const KeyResult&, const KeyResult&) = default;
};

}  // namespace kadenzo
