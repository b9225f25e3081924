#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kadenzo::text {

// Texts that come from outside the program (a server's messages, the cloud table's cells, the
// titles players and windows give, the HTTP library's words) are kept to a sane length before they
// are stored, logged or shown. Real ones are short; one of megabytes would otherwise fill the
// database, the log and the views, and stall the main thread in the text services and the layout.
inline constexpr std::size_t kOutsideTextMaxCharacters = 300;  // user-perceived characters
inline constexpr std::size_t kOutsideTextMaxBytes = 1200;      // UTF-8 bytes
inline constexpr std::string_view kCutMark = "…";

// The text unchanged when it holds at most kOutsideTextMaxCharacters characters (extended
// grapheme clusters) in at most kOutsideTextMaxBytes bytes. Otherwise its beginning, cut at a
// character boundary and without the blanks and line breaks before the cut, followed by "…", so
// that the result stays within both limits. A single character too long for the byte limit is
// cut between its code points. Ill-formed UTF-8 in the part kept reads as U+FFFD. Any thread.
[[nodiscard]] std::string limitOutsideText(std::string_view text);

}  // namespace kadenzo::text
