#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kadenzo {

// Titles, artists and window names come from other programs. Real ones are short; a program that
// sends megabytes would otherwise stall the main thread in the text services on every poll.
inline constexpr std::size_t kMaxMediaTextBytes = 1024;

// The text cut to at most kMaxMediaTextBytes bytes, never inside a UTF-8 sequence.
[[nodiscard]] inline std::string limitMediaText(std::string_view text) {
  if (text.size() <= kMaxMediaTextBytes) return std::string(text);
  std::size_t end = kMaxMediaTextBytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the cut sequence.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace kadenzo
