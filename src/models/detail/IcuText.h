#pragma once

// ICU-level helpers shared by the text services, the normaliser and the fuzzy index's grapheme
// coder (which must cut and normalise text exactly as the edit distance does).

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <string>
#include <string_view>
#include <vector>

namespace kadenzo::text::icu_detail {

// Lenient UTF-8 decoding (U+FFFD for ill-formed sequences), then NFC.
icu::UnicodeString decode(std::string_view s);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string encode(const icu::UnicodeString& s);
icu::UnicodeString nfc(const icu::UnicodeString& s);
icu::UnicodeString lower(const icu::UnicodeString& s);
icu::UnicodeString trimWhitespace(const icu::UnicodeString& s);
icu::UnicodeString trimWhitespaceAndNewlines(const icu::UnicodeString& s);
icu::UnicodeString fullwidthToHalfwidth(const icu::UnicodeString& s);
// Extended grapheme clusters, in order.
std::vector<icu::UnicodeString> graphemes(const icu::UnicodeString& s);
std::size_t graphemeCount(const icu::UnicodeString& s);
// This thread's extended-grapheme break iterator (null without break data); callers set its text.
icu::BreakIterator* graphemeIterator();
// Replace every occurrence (no-op for an empty `from`).
icu::UnicodeString replaceAll(icu::UnicodeString s, const icu::UnicodeString& from, const icu::UnicodeString& to);
// A literal made from UTF-8 source text (our tables are written in NFC).
icu::UnicodeString lit(std::string_view utf8);

bool isWhitespace(UChar32 c);
bool isWhitespaceOrNewline(UChar32 c);
bool isAlphanumeric(UChar32 c);

}  // namespace kadenzo::text::icu_detail
