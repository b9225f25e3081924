#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kadenzo {

// Tuning of the key stabilizer and of the analysis band.
struct StabilizerConfig {
  double windowSeconds = 10.0;
  double dominanceRatio = 0.6;
  double minConfidence = 0.7;
  int minSamplesForLock = 6;
  double switchHoldSeconds = 3.0;
  double switchConfidenceMargin = 0.15;
  double startupSilenceSeconds = 6.0;
  double bandLowHz = 60.0;
  double bandHighHz = 500.0;

  // Stored form: JSON keyed by field names. None when a number is not finite (JSON has no form
  // for it). Reading needs all nine keys with numbers (an integral number for minSamplesForLock);
  // otherwise none.
  [[nodiscard]] std::optional<std::string> toJsonText() const;
  [[nodiscard]] static std::optional<StabilizerConfig> fromJsonText(std::string_view text);

  friend bool operator==(const StabilizerConfig&, const StabilizerConfig&) = default;
};

}  // namespace kadenzo
