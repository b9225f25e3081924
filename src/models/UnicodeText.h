#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kadenzo::text {

// Text services over UTF-8 (ICU underneath). Every function accepts any bytes: ill-formed UTF-8
// is read with U+FFFD in place of each bad sequence, and every result is well-formed UTF-8 in
// Normalization Form C, so that canonically equivalent inputs give identical results.
// Thread-safe: each thread uses its own ICU service objects.

// Well-formed NFC form of the text.
[[nodiscard]] std::string toNfc(std::string_view s);

// Full, locale-independent Unicode lower-case mapping.
[[nodiscard]] std::string lowercased(std::string_view s);

// Whitespace: the space separators (general category Zs) and the tab.
[[nodiscard]] bool isWhitespace(char32_t c);
// Whitespace and line breaks: whitespace plus U+000A..U+000D, U+0085, U+2028, U+2029.
[[nodiscard]] bool isWhitespaceOrNewline(char32_t c);
[[nodiscard]] std::string trimWhitespace(std::string_view s);
[[nodiscard]] std::string trimWhitespaceAndNewlines(std::string_view s);

// Letters, marks or numbers (general categories L, M, N).
[[nodiscard]] bool isAlphanumeric(char32_t c);

// The Fullwidth-Halfwidth transform; the text unchanged (as NFC) if the transform is unavailable.
[[nodiscard]] std::string fullwidthToHalfwidth(std::string_view s);

// The user-perceived characters (extended grapheme clusters) of the text, each as NFC UTF-8.
[[nodiscard]] std::vector<std::string> graphemes(std::string_view s);
[[nodiscard]] std::size_t graphemeCount(std::string_view s);

// The scalars (code points) of the text after lenient decoding (no normalisation).
[[nodiscard]] std::u32string scalars(std::string_view s);
[[nodiscard]] std::string fromScalars(std::u32string_view s);

// Literal tests on NFC forms (canonically equivalent sequences compare equal).
[[nodiscard]] bool contains(std::string_view haystack, std::string_view needle);
[[nodiscard]] bool startsWith(std::string_view s, std::string_view prefix);
[[nodiscard]] bool endsWith(std::string_view s, std::string_view suffix);
// Plain replacement of every occurrence, on NFC forms.
[[nodiscard]] std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

}  // namespace kadenzo::text
