#pragma once

#include <optional>
#include <string>

#include "models/KeyResult.h"
#include "models/Status.h"

// Texts that several views show, as pure functions of the state's values (no Qt), so tests reach
// them without a window.
namespace kadenzo::ui::texts {

// "检测中", "已同步", "MIDI 异常", "已暂停".
[[nodiscard]] std::string statusText(SyncStatus status);
// The tier's short name: "手动", "云端", "AI".
[[nodiscard]] std::string sourceShortName(KeySource source);
// The raw value of a source, "" for none.
[[nodiscard]] std::string sourceRaw(const std::optional<KeySource>& source);
// A whole number as views write it: truncated toward zero, plain decimal. Values that are not
// finite or lie outside the int range are clamped (NaN counts as 0).
[[nodiscard]] long long wholeNumber(double value);
// wholeNumber(percent) followed by "%".
[[nodiscard]] std::string percentText(double percent);
// A fraction (0.876) as a whole-number percentage with "%" ("87%"); the product's rounding error
// does not lower it (0.57 gives "57%").
[[nodiscard]] std::string fractionPercentText(double fraction);
// printf-style "%.Nf" of `value`, always with a decimal point, whatever the process locale.
[[nodiscard]] std::string fixed(double value, int decimals);

}  // namespace kadenzo::ui::texts
