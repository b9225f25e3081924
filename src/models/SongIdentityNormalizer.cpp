/*
 * Reduces titles and artists to compact comparison text by a chain of steps over ICU strings, and
 * splits a window title into title and artist. Preprocessing runs first, because it folds bracket
 * and dash variants into the few forms the later steps search for. Compaction runs last, because
 * it removes the brackets, blanks and separators those steps depend on. The steps share one set of
 * word tables, and the public functions only convert between UTF-8 and ICU strings around them.
 */
#include "models/SongIdentityNormalizer.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <vector>

#include "models/detail/IcuText.h"

namespace kadenzo {

namespace {

using icu::UnicodeString;
namespace t = text::icu_detail;

// Immutable tables, built once on first use and shared by every thread.
struct Tables {
  // These words must be lower case: containsNoise lowers the text but not the words, then looks
  // for them anywhere inside it.
  std::vector<UnicodeString> noiseKeywords;
  std::vector<UnicodeString> trailingNoiseLower;
  // Entry i belongs to trailingNoiseLower[i], so the two lists must be filled together and keep
  // the same order.
  std::vector<std::size_t> trailingNoiseLength;  // in characters
  std::vector<UnicodeString> platformNames;
  std::vector<std::pair<UnicodeString, UnicodeString>> brackets;  // each a single character
  // Order is priority in this list and the next: the first separator found anywhere in the text
  // decides, not the leftmost one.
  std::vector<UnicodeString> suffixSeparators;
  std::vector<UnicodeString> artistSeparators;
  std::vector<std::pair<UnicodeString, UnicodeString>> preprocessReplacements;
  UnicodeString zeroWidthSpace, byteOrderMark, twoBlanks, blank, hyphen, openMark, closeMark, feat, ampersand;
};

std::vector<UnicodeString> lits(std::initializer_list<std::string_view> list) {
  std::vector<UnicodeString> out;
  for (auto s : list) out.push_back(t::nfc(t::lit(s)));
  return out;
}

// Changing a word, a separator or their order changes the keys of the songs concerned, which then
// no longer match keys stored before.
const Tables& tables() {
  static const Tables tb = [] {
    Tables x;
    x.noiseKeywords = lits({"伴奏", "纯音乐", "无人声", "消音", "off vocal", "offvocal", "instrumental", "inst.",
                            "live", "现场", "演唱会", "remix", "mix", "dj", "cover", "翻唱", "翻自", "高音质",
                            "无损", "hq", "sq", "hi-res", "hires", "320k", "128k", "flac", "片段", "试听", "铃声",
                            "剪辑", "加速", "降速", "升调", "降调", "女声版", "男声版", "demo", "acoustic",
                            "unplugged", "karaoke", "ktv", "合唱版", "对唱版", "重制", "remaster"});
    for (const auto& s : lits({"- qq音乐", "- QQ音乐", "- 酷狗音乐", "- 网易云音乐", "- spotify", "- apple music",
                               "- youtube", "- bilibili", "- 哔哩哔哩", "| qq音乐", "| 酷狗音乐"})) {
      // Two spellings that differ only in case become the same entry here.
      x.trailingNoiseLower.push_back(t::lower(s));
      x.trailingNoiseLength.push_back(t::graphemeCount(s));
    }
    x.platformNames = lits({"qq音乐", "qqmusic", "酷狗", "kugou", "网易云", "cloudmusic", "spotify", "apple music",
                            "音乐", "music", "youtube", "bilibili"});
    x.brackets = {{t::lit("("), t::lit(")")}, {t::lit("["), t::lit("]")}, {t::lit("‹"), t::lit("›")}};
    x.suffixSeparators = lits({" - ", " – ", "- "});
    x.artistSeparators = lits({"/", "、", "&", "，", ","});
    const std::array<std::pair<std::string_view, std::string_view>, 11> replacements = {{
        {"（", "("}, {"）", ")"}, {"［", "["}, {"］", "]"}, {"【", "["}, {"】", "]"}, {"《", "‹"}, {"》", "›"},
        {"—", "-"}, {"–", "-"}, {"\u3000", " "},
    }};
    for (const auto& [from, to] : replacements) x.preprocessReplacements.emplace_back(t::lit(from), t::lit(to));
    x.zeroWidthSpace = t::lit("\u200B");
    x.byteOrderMark = t::lit("\uFEFF");
    x.twoBlanks = t::lit("  ");
    x.blank = t::lit(" ");
    x.hyphen = t::lit("-");
    x.openMark = t::lit("‹");
    x.closeMark = t::lit("›");
    x.feat = t::lit("feat");
    x.ampersand = t::lit("&");
    return x;
  }();
  return tb;
}

bool containsAny(const UnicodeString& s, const std::vector<UnicodeString>& needles) {
  return std::any_of(needles.begin(), needles.end(), [&](const UnicodeString& n) { return s.indexOf(n) >= 0; });
}

bool containsNoise(const UnicodeString& s) { return containsAny(t::lower(s), tables().noiseKeywords); }

// Invisible characters go first, since they could hide a double blank. The replacement table
// repeats the full-width brackets and the ideographic space, so these are folded even when the ICU
// transform is unavailable.
UnicodeString preprocessU(const UnicodeString& input) {
  const Tables& tb = tables();
  UnicodeString s = t::replaceAll(input, tb.zeroWidthSpace, UnicodeString());
  s = t::replaceAll(s, tb.byteOrderMark, UnicodeString());
  s = t::fullwidthToHalfwidth(s);
  // Blanks are collapsed after the replacements, which can create new ones. The loop repeats
  // because one pass only halves a run: four blanks become two, then one.
  for (const auto& [from, to] : tb.preprocessReplacements) s = t::replaceAll(s, from, to);
  while (s.indexOf(tb.twoBlanks) >= 0) s = t::replaceAll(s, tb.twoBlanks, tb.blank);
  return t::nfc(t::trimWhitespaceAndNewlines(s));
}

// Walks the text by character and collects what lies inside an outermost pair in buffer. A pair
// holding noise is dropped whole; other content stays, without its brackets. "Song (Live)" becomes
// "Song ", while "A(B)C" becomes "A B C".
UnicodeString stripBracketPair(const UnicodeString& input, const UnicodeString& open, const UnicodeString& close) {
  UnicodeString result;
  UnicodeString buffer;
  int depth = 0;
  for (const UnicodeString& ch : t::graphemes(input)) {
    if (ch == open) {
      if (depth == 0) {
        buffer.remove();
        depth = 1;
      } else {
        ++depth;
        // Inner brackets stay in the buffer as text, so noise at any depth removes the whole
        // outermost pair.
        buffer.append(ch);
      }
    } else if (ch == close) {
      if (depth == 0) {
        // A closing mark with no opening one is ordinary text.
        result.append(ch);
      } else if (depth >= 2) {
        --depth;
        buffer.append(ch);
      } else {
        depth = 0;
        // The blanks keep the content from merging with its neighbours; an empty pair leaves
        // nothing behind.
        if (!containsNoise(buffer) && !buffer.isEmpty()) {
          result.append(tables().blank).append(buffer).append(tables().blank);
        }
      }
    } else if (depth == 0) {
      result.append(ch);
    } else {
      buffer.append(ch);
    }
  }
  // An opening mark that is never closed loses only itself: "Song (Live" gives "Song Live", noise
  // or not.
  if (depth >= 1) result.append(buffer);
  return t::nfc(result);
}

// Each pair works on the result of the one before, so order matters: round brackets go first. "(a
// [live])" vanishes entirely, but "[a (live)]" keeps its "a".
UnicodeString stripBracketedNoiseU(UnicodeString s) {
  for (const auto& [open, close] : tables().brackets) s = stripBracketPair(s, open, close);
  return s;
}

// Each ending is tried once, in table order, on what the earlier ones left. The comparison uses
// lowered text but the cut is made on the original, counted in characters, because lower-casing
// can change the length. "Song - Spotify" has 14 characters and the ending 9, so the first 5
// remain.
UnicodeString stripTrailingNoiseU(UnicodeString s) {
  const Tables& tb = tables();
  for (std::size_t i = 0; i < tb.trailingNoiseLower.size(); ++i) {
    if (!t::lower(s).endsWith(tb.trailingNoiseLower[i])) continue;
    std::vector<UnicodeString> chars = t::graphemes(s);
    // The minimum keeps this unsigned subtraction from wrapping below zero.
    const std::size_t keep = chars.size() - std::min(chars.size(), tb.trailingNoiseLength[i]);
    UnicodeString kept;
    for (std::size_t c = 0; c < keep; ++c) kept.append(chars[c]);
    s = t::nfc(kept);
  }
  return s;
}

// Cuts at the last occurrence of the deciding separator, and only when noise follows: "A - B -
// Live" gives "A - B", and "A - B" stays whole.
UnicodeString stripCommonSuffixU(const UnicodeString& s) {
  for (const UnicodeString& sep : tables().suffixSeparators) {
    const int32_t at = s.lastIndexOf(sep);
    if (at < 0) continue;
    const UnicodeString after(s, at + sep.length());
    if (containsNoise(after)) return UnicodeString(s, 0, at);
    // Wanted text after this separator ends the search; the remaining separators are not tried.
    return s;
  }
  return s;
}

UnicodeString compactU(const UnicodeString& s) {
  const UnicodeString lowered = t::lower(s);
  UnicodeString out;
  for (int32_t i = 0; i < lowered.length();) {
    const UChar32 c = lowered.char32At(i);
    i += U16_LENGTH(c);
    if (c < 0x10000 && t::isAlphanumeric(c)) out.append(c);
  }
  // Dropping characters can bring a letter and a combining mark together, so the result is
  // composed again.
  return t::nfc(out);
}

// A title inside 《》, which preprocessing turned into ‹›, wins over all text around it. Without
// such a pair, or with only blanks in it, the full chain runs: "Hello World (Live) - Remix" loses
// the bracket, then the suffix, and ends as "helloworld".
UnicodeString cleanTitleU(const UnicodeString& title) {
  const Tables& tb = tables();
  const UnicodeString p = preprocessU(title);
  const int32_t open = p.indexOf(tb.openMark);
  if (open >= 0) {
    // The search starts behind the opening mark, so a stray closing mark before it is ignored.
    const int32_t close = p.indexOf(tb.closeMark, open + tb.openMark.length());
    if (close >= 0) {
      const UnicodeString inner = t::trimWhitespace(
          UnicodeString(p, open + tb.openMark.length(), close - open - tb.openMark.length()));
      if (!inner.isEmpty()) return compactU(stripTrailingNoiseU(inner));
    }
  }
  return compactU(stripCommonSuffixU(stripTrailingNoiseU(stripBracketedNoiseU(p))));
}

// Keeps only the text before the deciding separator. "/" is tried before "&", so "A & B/C" gives
// "ab", not "a".
UnicodeString cleanArtistU(const UnicodeString& artist) {
  const UnicodeString s = stripTrailingNoiseU(stripBracketedNoiseU(preprocessU(artist)));
  for (const UnicodeString& sep : tables().artistSeparators) {
    const int32_t at = s.indexOf(sep);
    if (at < 0) continue;
    const UnicodeString before = compactU(UnicodeString(s, 0, at));
    // A leading separator leaves nothing before it, so the whole text is used: "/Band" gives
    // "band".
    return before.isEmpty() ? compactU(s) : before;
  }
  return compactU(s);
}

// Compares the end only, so words in front of a platform name do not prevent a match.
bool isPlatformName(const UnicodeString& s) {
  const UnicodeString lowered = t::lower(s);
  return std::any_of(tables().platformNames.begin(), tables().platformNames.end(),
                     [&](const UnicodeString& name) { return lowered.endsWith(name); });
}

// A guess from form alone. "feat" or "&" decides at once, even in non-ASCII text; otherwise only
// short ASCII text passes. "AB 12" has two letters and five characters and passes; "Song" fails
// with four letters.
bool looksLikeArtist(const UnicodeString& s) {
  if (t::lower(s).indexOf(tables().feat) >= 0) return true;
  if (s.indexOf(tables().ampersand) >= 0) return true;
  int letters = 0;
  for (int32_t i = 0; i < s.length();) {
    const UChar32 c = s.char32At(i);
    i += U16_LENGTH(c);
    if (c >= 0x80) return false;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) ++letters;
  }
  return letters <= 3 && t::graphemeCount(s) <= 6;
}

}  // namespace

std::string SongIdentityNormalizer::preprocess(std::string_view text) { return t::encode(preprocessU(t::decode(text))); }

// Works on the text as given: without preprocess, full-width brackets are not recognised.
std::string SongIdentityNormalizer::stripBracketedNoise(std::string_view text) {
  return t::encode(stripBracketedNoiseU(t::decode(text)));
}

std::string SongIdentityNormalizer::stripTrailingNoise(std::string_view text) {
  return t::encode(stripTrailingNoiseU(t::decode(text)));
}

std::string SongIdentityNormalizer::stripCommonSuffix(std::string_view text) {
  return t::encode(stripCommonSuffixU(t::decode(text)));
}

std::string SongIdentityNormalizer::compact(std::string_view text) { return t::encode(compactU(t::decode(text))); }

std::string SongIdentityNormalizer::cleanTitle(std::string_view title) {
  return t::encode(cleanTitleU(t::decode(title)));
}

std::string SongIdentityNormalizer::cleanArtist(std::string_view artist) {
  return t::encode(cleanArtistU(t::decode(artist)));
}

// Compact text cannot contain "_", so the joint is unambiguous: title "Song (Live)" with artist
// "AB/CD" gives "ab_song". Two empty parts give an empty key.
std::string SongIdentityNormalizer::key(std::string_view title, std::string_view artist) {
  const std::string a = cleanArtist(artist);
  const std::string ti = cleanTitle(title);
  if (!a.empty() && !ti.empty()) return a + "_" + ti;
  return a.empty() ? ti : a;
}

// Splits at every hyphen, including those inside words, drops blank pieces and platform names, and
// uses at most the first two left. In "AB - Long Song - QQ音乐" the last piece goes, and "AB" looks
// like an artist, so the title is "Long Song".
std::pair<std::string, std::string> SongIdentityNormalizer::parseRawTitle(std::string_view rawTitle) {
  const UnicodeString p = preprocessU(t::decode(rawTitle));
  std::vector<UnicodeString> pieces;
  int32_t start = 0;
  for (;;) {
    const int32_t at = p.indexOf(tables().hyphen, start);
    const int32_t end = at < 0 ? p.length() : at;
    const UnicodeString piece = t::trimWhitespace(UnicodeString(p, start, end - start));
    if (!piece.isEmpty() && !isPlatformName(piece)) pieces.push_back(piece);
    if (at < 0) break;
    start = at + tables().hyphen.length();
  }
  // With nothing but platform names or blanks, the whole preprocessed text serves as the title.
  if (pieces.empty()) return {t::encode(p), std::string()};
  if (pieces.size() == 1) return {t::encode(pieces[0]), std::string()};
  if (looksLikeArtist(pieces[0]) && !looksLikeArtist(pieces[1])) {
    return {t::encode(pieces[1]), t::encode(pieces[0])};
  }
  // When the form does not clearly point to an artist in front, the title is taken to come first.
  return {t::encode(pieces[0]), t::encode(pieces[1])};
}

// Keeps only two rows of the distance table. previous[j] is the distance between the characters of
// x handled so far and the first j of y. For "ab" and "b" the rows end in 1, 1 and 1, so the
// result is 1.
int SongIdentityNormalizer::levenshtein(std::string_view a, std::string_view b) {
  const std::vector<UnicodeString> x = t::graphemes(t::decode(a));
  const std::vector<UnicodeString> y = t::graphemes(t::decode(b));
  if (x.empty()) return static_cast<int>(y.size());
  if (y.empty()) return static_cast<int>(x.size());
  std::vector<int> previous(y.size() + 1);
  std::vector<int> current(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) previous[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= x.size(); ++i) {
    current[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const int substitution = previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    std::swap(previous, current);
  }
  // The last swap moved the finished row into previous.
  return previous[y.size()];
}

}  // namespace kadenzo
