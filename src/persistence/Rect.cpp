/*
 * Turns a rectangle into its settings text and back; the reader treats braces, commas and blanks
 * alike, so it checks the order of the numbers but not their nesting.
 */
#include "persistence/Rect.h"

#include <array>
#include <charconv>
#include <cmath>

namespace kadenzo {

namespace {

std::string number(double value) {
  // Plain decimal notation, as few digits as read back to the same value.
  std::array<char, 400> buffer{};
  // The buffer holds every finite double in fixed notation: the largest has 309 integer digits,
  // the smallest about 324 decimals.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return std::string(buffer.data(), result.ptr);
}

bool isSeparator(char c) { return c == '{' || c == '}' || c == ',' || c == ' ' || c == '\t'; }

}  // namespace

std::string rectToString(const Rect& rect) {
  return "{{" + number(rect.x) + ", " + number(rect.y) + "}, {" + number(rect.width) + ", " + number(rect.height) +
         "}}";
}

Rect rectFromString(std::string_view text) {
  std::array<double, 4> values{};
  std::size_t read = 0;
  const char* p = text.data();
  const char* const end = text.data() + text.size();
  while (read < values.size()) {
    while (p < end && isSeparator(*p)) ++p;
    if (p == end) break;
    double value = 0;
    const auto result = std::from_chars(p, end, value);
    // from_chars also accepts "inf" and "nan", hence the finite test. "{{10, 20.5}, {x" gives 10,
    // 20.5, 0, 0.
    if (result.ec != std::errc() || !std::isfinite(value)) break;
    values[read++] = value;
    p = result.ptr;
  }
  return {values[0], values[1], values[2], values[3]};
}

}  // namespace kadenzo
