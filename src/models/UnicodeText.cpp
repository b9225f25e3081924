/*
 * Provides Unicode text operations on UTF-8 by working on ICU's UTF-16 strings. Functions taking
 * UTF-8 decode to NFC first, except scalars, so equal text in composed and decomposed spelling
 * compares equal. The normalizer is shared by all threads, while the transliterator and the break
 * iterator carry working state and exist once per thread. If ICU cannot supply one of them, the
 * functions fall back to simpler results instead of failing.
 */
#include "models/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <memory>
#include <mutex>

#include "models/detail/IcuText.h"

namespace kadenzo::text {

namespace icu_detail {

namespace {

// A failed load is remembered as null, and nfc then passes text through unchanged.
const icu::Normalizer2* nfcInstance() {
  // ICU owns the instance; it is immutable and shared by all threads.
  static const icu::Normalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
  }();
  return instance;
}

// The thread keeps ownership, so callers must not delete the pointer; null means the transform
// could not be built.
icu::Transliterator* halfwidthTransform() {
  // Building a transliterator parses its rules: do it once per thread and keep it.
  thread_local std::unique_ptr<icu::Transliterator> transform = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(
        icu::Transliterator::createInstance("Fullwidth-Halfwidth", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) t.reset();
    return t;
  }();
  return transform.get();
}

// Moves both ends inward by whole code points, so a surrogate pair is never split. For "  ab "
// start stops at 2 and end at 4; text made only of matching characters comes out empty.
template <class Pred>
icu::UnicodeString trimBy(const icu::UnicodeString& s, Pred pred) {
  int32_t start = 0;
  int32_t end = s.length();
  while (start < end) {
    const UChar32 c = s.char32At(start);
    if (!pred(c)) break;
    start += U16_LENGTH(c);
  }
  while (end > start) {
    const int32_t last = s.moveIndex32(end, -1);
    if (!pred(s.char32At(last))) break;
    end = last;
  }
  return icu::UnicodeString(s, start, (end) - (start));
}

}  // namespace

// All callers in a thread share this iterator. Finish one walk before calling anything else that
// uses it, because setText replaces the text being walked.
icu::BreakIterator* graphemeIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) it.reset();
    return it;
  }();
  return iterator.get();
}

icu::UnicodeString nfc(const icu::UnicodeString& s) {
  const icu::Normalizer2* n = nfcInstance();
  if (n == nullptr) return s;
  UErrorCode status = U_ZERO_ERROR;
  if (n->isNormalized(s, status) && U_SUCCESS(status)) return s;
  // ICU calls do nothing when the status already holds an error, so it is cleared after the check
  // above.
  status = U_ZERO_ERROR;
  icu::UnicodeString out = n->normalize(s, status);
  return U_SUCCESS(status) ? out : s;
}

icu::UnicodeString decode(std::string_view s) {
  return nfc(icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size()))));
}

std::string encode(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Does not normalize; callers that compare the result with NFC text must do so themselves.
icu::UnicodeString lit(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

// The root locale keeps the result independent of the user's language: "I" becomes "i" even on a
// Turkish system.
icu::UnicodeString lower(const icu::UnicodeString& s) {
  icu::UnicodeString out(s);
  out.toLower(icu::Locale::getRoot());
  // Lower-casing can produce decomposed sequences (for example U+0130); keep NFC.
  return nfc(out);
}

// The tab is named separately because Unicode classes it as a control character, not a space
// separator. Line breaks do not count here.
bool isWhitespace(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

bool isWhitespaceOrNewline(UChar32 c) {
  return isWhitespace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isAlphanumeric(UChar32 c) {
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

icu::UnicodeString trimWhitespace(const icu::UnicodeString& s) { return trimBy(s, isWhitespace); }

icu::UnicodeString trimWhitespaceAndNewlines(const icu::UnicodeString& s) {
  return trimBy(s, isWhitespaceOrNewline);
}

// Works on a copy, since the transform edits in place. "Ａ１" becomes "A1".
icu::UnicodeString fullwidthToHalfwidth(const icu::UnicodeString& s) {
  icu::Transliterator* t = halfwidthTransform();
  if (t == nullptr) return s;
  icu::UnicodeString out(s);
  t->transliterate(out);
  return nfc(out);
}

// Cuts the text between neighbouring boundaries, so the pieces joined in order give s again. An
// emoji with a skin tone is one piece.
std::vector<icu::UnicodeString> graphemes(const icu::UnicodeString& s) {
  std::vector<icu::UnicodeString> out;
  icu::BreakIterator* it = graphemeIterator();
  if (it == nullptr) {
    // No break data: fall back to one scalar per character.
    for (int32_t i = 0; i < s.length();) {
      const int32_t next = s.moveIndex32(i, 1);
      out.push_back(icu::UnicodeString(s, i, (next) - (i)));
      i = next;
    }
    return out;
  }
  // The iterator refers to s rather than holding its own copy, so s must stay alive and unchanged
  // during the walk.
  it->setText(s);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    out.push_back(icu::UnicodeString(s, start, (end) - (start)));
  }
  return out;
}

// Uses the same boundaries and the same fallback as graphemes, so the count equals the size of its
// result; cutting by counted characters relies on this.
std::size_t graphemeCount(const icu::UnicodeString& s) {
  icu::BreakIterator* it = graphemeIterator();
  if (it == nullptr) return static_cast<std::size_t>(s.countChar32());
  it->setText(s);
  std::size_t count = 0;
  it->first();
  while (it->next() != icu::BreakIterator::DONE) ++count;
  return count;
}

// Inserted text is not searched again, and the result may need nfc where new neighbours meet.
icu::UnicodeString replaceAll(icu::UnicodeString s, const icu::UnicodeString& from, const icu::UnicodeString& to) {
  if (from.isEmpty()) return s;
  s.findAndReplace(from, to);
  return s;
}

}  // namespace icu_detail

using namespace icu_detail;

std::string toNfc(std::string_view s) { return encode(decode(s)); }

std::string lowercased(std::string_view s) { return encode(lower(decode(s))); }

bool isWhitespace(char32_t c) { return icu_detail::isWhitespace(static_cast<UChar32>(c)); }
bool isWhitespaceOrNewline(char32_t c) { return icu_detail::isWhitespaceOrNewline(static_cast<UChar32>(c)); }
bool isAlphanumeric(char32_t c) { return icu_detail::isAlphanumeric(static_cast<UChar32>(c)); }

std::string trimWhitespace(std::string_view s) { return encode(icu_detail::trimWhitespace(decode(s))); }

std::string trimWhitespaceAndNewlines(std::string_view s) {
  return encode(icu_detail::trimWhitespaceAndNewlines(decode(s)));
}

std::string fullwidthToHalfwidth(std::string_view s) { return encode(icu_detail::fullwidthToHalfwidth(decode(s))); }

std::vector<std::string> graphemes(std::string_view s) {
  std::vector<std::string> out;
  for (const auto& g : icu_detail::graphemes(decode(s))) out.push_back(encode(g));
  return out;
}

std::size_t graphemeCount(std::string_view s) { return icu_detail::graphemeCount(decode(s)); }

// Skips normalization so that the code points stay as given: "e" followed by U+0301 yields two,
// where toNfc would make one.
std::u32string scalars(std::string_view s) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  std::u32string out;
  // The UTF-16 length is an upper bound, as a code point takes one or two units.
  out.reserve(static_cast<std::size_t>(u.length()));
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return out;
}

// A value that is not a scalar becomes U+FFFD instead of being dropped, so positions are kept. The
// result is not normalized.
std::string fromScalars(std::u32string_view s) {
  icu::UnicodeString u;
  for (char32_t c : s) {
    // Surrogates and values beyond U+10FFFF are not scalars.
    const bool valid = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    u.append(static_cast<UChar32>(valid ? c : 0xFFFD));
  }
  return encode(u);
}

bool contains(std::string_view haystack, std::string_view needle) {
  return decode(haystack).indexOf(decode(needle)) >= 0;
}

// Both sides are composed first, so "e" is not a prefix of "é", however the accent was encoded.
bool startsWith(std::string_view s, std::string_view prefix) { return decode(s).startsWith(decode(prefix)); }

bool endsWith(std::string_view s, std::string_view suffix) { return decode(s).endsWith(decode(suffix)); }

// Normalizes again at the end, because a replacement can place a combining mark right after a
// letter.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  return encode(nfc(icu_detail::replaceAll(decode(s), decode(from), decode(to))));
}

}  // namespace kadenzo::text
