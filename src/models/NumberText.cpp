#include "models/NumberText.h"

#include <array>
#include <charconv>

namespace kadenzo::text {

namespace {

// Large enough for any double in fixed form with the precisions used here.
using Buffer = std::array<char, 400>;

std::string format(double value, std::chars_format form, int precision) {
  Buffer buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, form, precision);
  if (result.ec != std::errc()) return {};
  return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string fixedText(double value, int decimals) { return format(value, std::chars_format::fixed, decimals); }

std::string generalText(double value) { return format(value, std::chars_format::general, 6); }

std::optional<std::int64_t> parseInteger(std::string_view text) {
  // from_chars reads a leading "-" itself but no "+".
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace kadenzo::text
