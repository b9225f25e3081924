#include "storage/GraphemeCoder.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>

#include "models/UnicodeText.h"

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

// The code point of a character made of exactly one, else a negative value.
UChar32 singleCodePoint(std::string_view character) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(character.data());
  const auto length = static_cast<int32_t>(character.size());
  int32_t i = 0;
  UChar32 c = -1;
  U8_NEXT(bytes, i, length, c);
  return i == length ? c : -1;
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
  // The same segmentation of the same NFC form as the edit distance itself uses.
  for (const std::string& character : text::graphemes(text)) {
    const UChar32 single = singleCodePoint(character);
    out.push_back(single >= 0 ? static_cast<Code>(single) : codeOf(character));
  }
}

void GraphemeCoder::learn(std::string_view text, std::vector<Code>& out) {
  if (appendSimple(text, out)) return;
  appendClusters(text, out, [this](const std::string& character) {
    const auto [it, added] = clusters_.try_emplace(character, kFirstClusterCode + static_cast<Code>(clusters_.size()));
    return it->second;
  });
}

std::vector<GraphemeCoder::Code> GraphemeCoder::lookUp(std::string_view text) const {
  std::vector<Code> out;
  if (appendSimple(text, out)) return out;
  appendClusters(text, out, [this](const std::string& character) {
    const auto it = clusters_.find(character);
    return it == clusters_.end() ? kUnknown : it->second;
  });
  return out;
}

std::size_t GraphemeCoder::memoryBytes() const {
  // A node holds the key, the code and the next pointer; the bucket array one pointer per bucket.
  std::size_t bytes = clusters_.bucket_count() * sizeof(void*);
  for (const auto& [character, code] : clusters_) {
    bytes += sizeof(void*) + sizeof(std::pair<const std::string, Code>) + sizeof(std::size_t);
    if (character.capacity() > std::string().capacity()) bytes += character.capacity() + 1;
  }
  return bytes;
}

}  // namespace kadenzo
