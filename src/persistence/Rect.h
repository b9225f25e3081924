#pragma once

#include <string>
#include <string_view>

namespace kadenzo {

// A rectangle in screen points: origin and size.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// The stored text form "{{x, y}, {width, height}}"; each number in plain decimal notation with as few
// digits as read back exactly
// ("{{10, 20.5}, {328, 150}}").
[[nodiscard]] std::string rectToString(const Rect& rect);
// Reads the four numbers of that form in order; reading stops at the first thing that is neither a
// brace, a comma, a blank nor a finite number, and numbers not read are 0, so a text without any
// gives the empty rectangle.
[[nodiscard]] Rect rectFromString(std::string_view text);

}  // namespace kadenzo
