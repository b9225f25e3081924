#include "storage/FuzzyKeyMatcher.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "models/SongIdentityNormalizer.h"
#include "models/UnicodeText.h"

namespace kadenzo {

namespace {

// A code point that is its own grapheme cluster next to any other such code point, and that NFC
// leaves alone in any such neighbourhood: grapheme break class Other, LV or LVT (no extending,
// joining, prepending or Hangul jamo classes), canonical combining class 0 and NFC quick check Yes.
// A text made only of them is in NFC, and its clusters are exactly its code points, so the
// grapheme-based distance equals the distance over code points.
bool standsAlone(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return true;
  if (c < 0xA0) return false;  // controls: line breaks join (CR LF)
  const auto cp = static_cast<UChar32>(c);
  const auto gcb = u_getIntPropertyValue(cp, UCHAR_GRAPHEME_CLUSTER_BREAK);
  if (gcb != U_GCB_OTHER && gcb != U_GCB_LV && gcb != U_GCB_LVT) return false;
  if (u_getCombiningClass(cp) != 0) return false;
  return u_getIntPropertyValue(cp, UCHAR_NFC_QUICK_CHECK) == UNORM_YES;
}

// Strict UTF-8 decoding into `out`; false on an ill-formed sequence or a code point that does not
// stand alone (the caller then takes the full computation).
bool decodeSimple(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    char32_t c = 0;
    std::size_t length = 0;
    if (b0 < 0x80) {
      c = b0;
      length = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      c = b0 & 0x1Fu;
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      c = b0 & 0x0Fu;
      length = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      c = b0 & 0x07u;
      length = 4;
    } else {
      return false;
    }
    if (i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0u) != 0x80u) return false;
      c = (c << 6) | (b & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF)) {
      return false;
    }
    if (!standsAlone(c)) return false;
    out.push_back(c);
    i += length;
  }
  return true;
}

// Edit distance of a and b when it is at most `bound`, else bound + 1. Only the cells within
// `bound` of the diagonal are computed: an alignment that leaves that band costs more than the bound.
int boundedDistance(const std::vector<char32_t>& a, const std::vector<char32_t>& b, int bound) {
  const int n = static_cast<int>(a.size());
  const int m = static_cast<int>(b.size());
  const int over = bound + 1;
  if (std::abs(n - m) > bound) return over;
  if (n == 0 || m == 0) return std::max(n, m);
  thread_local std::vector<int> previous;
  thread_local std::vector<int> current;
  previous.assign(static_cast<std::size_t>(m) + 1, over);
  current.assign(static_cast<std::size_t>(m) + 1, over);
  for (int j = 0; j <= std::min(m, bound); ++j) previous[static_cast<std::size_t>(j)] = j;
  for (int i = 1; i <= n; ++i) {
    const int from = std::max(1, i - bound);
    const int to = std::min(m, i + bound);
    current[static_cast<std::size_t>(from - 1)] = (from == 1 && i <= bound) ? i : over;
    int rowBest = current[static_cast<std::size_t>(from - 1)];
    for (int j = from; j <= to; ++j) {
      const auto ju = static_cast<std::size_t>(j);
      const int substitution = previous[ju - 1] + (a[static_cast<std::size_t>(i - 1)] == b[ju - 1] ? 0 : 1);
      const int value = std::min({previous[ju] + 1, current[ju - 1] + 1, substitution, over});
      current[ju] = value;
      rowBest = std::min(rowBest, value);
    }
    if (to < m) current[static_cast<std::size_t>(to) + 1] = over;
    if (rowBest > bound) return over;
    std::swap(previous, current);
  }
  return previous[static_cast<std::size_t>(m)];
}

}  // namespace

int FuzzyKeyMatcher::maximumDistance(std::size_t characters) {
  if (characters < 5) return 1;
  if (characters <= 12) return 2;
  return static_cast<int>(characters / 6);
}

FuzzyKeyMatcher::FuzzyKeyMatcher(std::string candidate) : candidate_(std::move(candidate)) {
  bound_ = maximumDistance(text::graphemeCount(candidate_));
  simple_ = decodeSimple(candidate_, scalars_);
}

std::optional<int> FuzzyKeyMatcher::acceptedDistance(std::string_view songKey) const {
  if (simple_) {
    thread_local std::vector<char32_t> row;
    if (decodeSimple(songKey, row)) {
      const int d = boundedDistance(scalars_, row, bound_);
      if (d <= bound_) return d;
      return std::nullopt;
    }
  }
  const int d = SongIdentityNormalizer::levenshtein(candidate_, songKey);
  if (d <= bound_) return d;
  return std::nullopt;
}

}  // namespace kadenzo
