#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kadenzo::text {

// Numbers as text, and text as numbers, the same in every process locale. The desktop shell takes
// its locale from the user's environment, where printf and strtod would write and read "0,85";
// these never do. Thread-safe.

// `value` with exactly `decimals` digits after a decimal point, rounded to nearest as printf's
// "%.Nf" does; "inf" and "nan" for those values.
[[nodiscard]] std::string fixedText(double value, int decimals);
// `value` in printf's "%g" form (six significant digits, the shorter of fixed and exponent form).
[[nodiscard]] std::string generalText(double value);
// A decimal integer: ASCII digits after at most one sign ("+" or "-"), nothing else, within 64 bits.
[[nodiscard]] std::optional<std::int64_t> parseInteger(std::string_view text);

}  // namespace kadenzo::text
