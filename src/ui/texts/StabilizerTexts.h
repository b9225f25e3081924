#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "models/KeySignature.h"
#include "models/StabilizerConfig.h"

// The stabilizer tuning panel's fields (ranges, steps, units, titles, notes) and texts, as pure
// functions (no Qt), so tests reach them without a window.
namespace kadenzo::ui::stabilizer {

// The nine fields of a stabilizer configuration, in their order.
enum class Field {
  windowSeconds,
  dominanceRatio,
  minConfidence,
  minSamplesForLock,
  switchHoldSeconds,
  switchConfidenceMargin,
  startupSilenceSeconds,
  bandLowHz,
  bandHighHz,
};

// How the panel edits one field: its range and step, the unit of its value text (may be empty),
// and the title and note of its row (the band edges have a title only, and " Hz" as unit).
struct FieldSpec {
  Field field;
  std::string_view name;  // the field's name in the stored document ("windowSeconds")
  double min;
  double max;
  double step;
  std::string_view unit;
  std::string_view title;
  std::string_view note;
};

[[nodiscard]] const std::array<FieldSpec, 9>& fieldSpecs();
[[nodiscard]] const FieldSpec& spec(Field field);
[[nodiscard]] std::optional<Field> fieldNamed(std::string_view name);

// `value` moved into min...max and onto the nearest step counted from min (a value halfway goes
// up), with the rounding noise of the arithmetic removed, so that a default such as 0.6 stays
// exactly 0.6. A value that is not a number gives min.
[[nodiscard]] double snapped(double value, double min, double max, double step);
[[nodiscard]] double snapped(double value, const FieldSpec& spec);

[[nodiscard]] double value(const StabilizerConfig& config, Field field);
// Sets one field to snapped(value) of its spec.
void setValue(StabilizerConfig& config, Field field, double value);
// Every field snapped into its range and onto its step.
[[nodiscard]] StabilizerConfig snapped(const StabilizerConfig& config);

// The value text of a slider row: the whole part (truncated toward zero) followed by the unit when
// the unit is not empty or the step is 1 or more; otherwise "%.2f" of the value.
[[nodiscard]] std::string sliderValueText(double value, double step, std::string_view unit);
[[nodiscard]] std::string sliderValueText(const StabilizerConfig& config, Field field);

// Texts of the live card.
// The key's display text, or "—" for none.
[[nodiscard]] std::string keyText(const std::optional<KeySignature>& key);
// A ratio 0...1 as "%.0f%%" of its percentage ("65%").
[[nodiscard]] std::string ratioText(double ratio);
// "%.2f".
[[nodiscard]] std::string confidenceText(double confidence);
// "%.1fs".
[[nodiscard]] std::string secondsText(double seconds);
// "迟滞计时：<key> 已保持 <%.1f>s / <%.0f>s" with the pending time and the hold time.
[[nodiscard]] std::string hysteresisLine(KeySignature pendingKey, double pendingSeconds, double holdSeconds);
// The label of a band edge: its title, the whole part of the value, " Hz" ("下限 60 Hz").
[[nodiscard]] std::string bandLabel(const StabilizerConfig& config, Field field);

}  // namespace kadenzo::ui::stabilizer
