#include "storage/GraphemeCoder.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/unorm2.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>

#include "models/detail/IcuText.h"

namespace kadenzo {

namespace {

constexpr GraphemeCoder::Code kFirstClusterCode = 0x110000;

// A code point that is its own grapheme cluster next to any other such code point, and that NFC
// leaves alone in any such neighbourhood: grapheme break class Other, LV or LVT (no extending,
// joining, prepending or Hangul jamo classes), canonical combining class 0 and NFC quick check Yes.
// A text made only of them is in NFC, and its clusters are exactly its code points.
bool standsAlone(UChar32 c) {
  if (c >= 0x20 && c < 0x7F) return true;
  if (c < 0xA0) return false;  // controls: line breaks join (CR LF)
  const auto gcb = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  if (gcb != U_GCB_OTHER && gcb != U_GCB_LV && gcb != U_GCB_LVT) return false;
  if (u_getCombiningClass(c) != 0) return false;
  return u_getIntPropertyValue(c, UCHAR_NFC_QUICK_CHECK) == UNORM_YES;
}

}  // namespace

bool GraphemeCoder::appendSimple(std::string_view text, std::vector<Code>& out) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  const std::size_t start = out.size();
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // Ill-formed sequences (overlong forms, surrogates, values past U+10FFFF) give a negative value.
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || !standsAlone(c)) {
      out.resize(start);
      return false;
    }
    out.push_back(static_cast<Code>(c));
  }
  return true;
}

template <class CodeOf>
void GraphemeCoder::appendClusters(std::string_view text, std::vector<Code>& out, CodeOf codeOf) {
  // The same characters as the edit distance compares: the extended grapheme clusters of the
  // decoded NFC text (one code point each when no break data is available).
  const icu::UnicodeString s = text::icu_detail::decode(text);
  const char16_t* units = s.getBuffer();
  const auto add = [&](int32_t start, int32_t end) {
    UChar32 c = 0;
    int32_t i = start;
    U16_NEXT(units, i, end, c);
    out.push_back(i == end ? static_cast<Code>(c)
                           : codeOf(std::u16string_view(units + start, static_cast<std::size_t>(end - start))));
  };
  icu::BreakIterator* breaks = text::icu_detail::graphemeIterator();
  if (breaks == nullptr) {
    for (int32_t i = 0; i < s.length();) {
      const int32_t next = s.moveIndex32(i, 1);
      add(i, next);
      i = next;
    }
    return;
  }
  breaks->setText(s);
  int32_t start = breaks->first();
  for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
    add(start, end);
  }
}

void GraphemeCoder::learn(std::string_view text, std::vector<Code>& out) {
  if (appendSimple(text, out)) return;
  appendClusters(text, out, [this](std::u16string_view character) {
    const auto it = clusters_.find(character);
    if (it != clusters_.end()) return it->second;
    const Code code = kFirstClusterCode + static_cast<Code>(clusters_.size());
    clusters_.emplace(std::u16string(character), code);
    return code;
  });
}

std::vector<GraphemeCoder::Code> GraphemeCoder::lookUp(std::string_view text) const {
  std::vector<Code> out;
  if (appendSimple(text, out)) return out;
  appendClusters(text, out, [this](std::u16string_view character) {
    const auto it = clusters_.find(character);
    return it == clusters_.end() ? kUnknown : it->second;
  });
  return out;
}

std::size_t GraphemeCoder::memoryBytes() const {
  // A node holds the key, the code and the next pointer; the bucket array one pointer per bucket.
  std::size_t bytes = clusters_.bucket_count() * sizeof(void*);
  for (const auto& [character, code] : clusters_) {
    bytes += sizeof(void*) + sizeof(std::pair<const std::u16string, Code>) + sizeof(std::size_t);
    if (character.capacity() > std::u16string().capacity()) bytes += (character.capacity() + 1) * sizeof(char16_t);
  }
  return bytes;
}

}  // namespace kadenzo
