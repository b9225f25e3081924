#include "models/TextLimit.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "models/UnicodeText.h"
#include "models/detail/IcuText.h"

namespace kadenzo::text {

namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string limitOutsideText(std::string_view s) {
  // Every character takes at least one byte.
  if (s.size() <= kOutsideTextMaxCharacters) return std::string(s);
  if (s.size() <= kOutsideTextMaxBytes && graphemeCount(s) <= kOutsideTextMaxCharacters) return std::string(s);

  // Only the bytes that may be kept are read, so a text of megabytes costs no more than a short
  // one. The window ends before a UTF-8 sequence, never inside one.
  const std::size_t room = kOutsideTextMaxBytes - kCutMark.size();
  std::size_t window = std::min(s.size(), room);
  if (window < s.size()) {
    while (window > 0 && isContinuationByte(s[window])) --window;
  }
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(window)));

  // The end of the window is a character boundary only when the text ends there; inside it, a
  // boundary depends on what follows it there, which the window holds.
  const int32_t limit = window == s.size() ? u.length() : u.length() - 1;
  int32_t cut = 0;
  if (icu::BreakIterator* breaks = icu_detail::graphemeIterator()) {
    breaks->setText(u);
    std::size_t kept = 0;
    for (int32_t at = breaks->next(); at != icu::BreakIterator::DONE && at <= limit; at = breaks->next()) {
      cut = at;
      if (++kept == kOutsideTextMaxCharacters - 1) break;
    }
  }
  // No break data, or one character longer than the window: cut between code points.
  if (cut == 0) {
    cut = std::min<int32_t>(u.length(), u.moveIndex32(0, static_cast<int32_t>(kOutsideTextMaxCharacters - 1)));
  }
  while (cut > 0 && icu_detail::isWhitespaceOrNewline(u.char32At(cut - 1))) cut = u.moveIndex32(cut, -1);

  std::string out;
  u.tempSubString(0, cut).toUTF8String(out);
  out += kCutMark;
  return out;
}

}  // namespace kadenzo::text
