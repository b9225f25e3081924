#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kadenzo {

// Turns song keys into sequences of integer codes, one per user-perceived character (extended
// grapheme cluster of the NFC form, the unit of SongIdentityNormalizer::levenshtein). Two characters
// get the same code exactly when that edit distance counts them as equal, so the edit distance over
// the codes is the edit distance over the texts.
//
// A character of one code point is coded as that code point. A character of several code points
// gets a code above U+10FFFF the first time learn() meets it; the coder remembers it for as long as
// it lives, so codes handed out stay valid.
//
// Keys made only of code points that never join their neighbours and that normalisation leaves
// alone (ASCII, most Latin letters, CJK ideographs, kana, Hangul syllables) are decoded directly;
// other keys go through ICU's grapheme segmentation.
//
// Threads: not synchronised; one thread at a time (the key database's queue).
class GraphemeCoder {
 public:
  using Code = std::uint32_t;
  // What lookUp() gives a character learn() never met: equal to no code learn() hands out.
  static constexpr Code kUnknown = 0xFFFFFFFF;

  // Appends the codes of `text` to `out`, giving new characters of several code points new codes.
  void learn(std::string_view text, std::vector<Code>& out);
  // The codes of `text`, without learning anything.
  [[nodiscard]] std::vector<Code> lookUp(std::string_view text) const;

  // How many characters of several code points have codes.
  [[nodiscard]] std::size_t learnedCount() const { return clusters_.size(); }
  // Heap bytes held for them (an estimate of the hash table's nodes included).
  [[nodiscard]] std::size_t memoryBytes() const;

 private:
  // Appends the codes when every code point stands alone; false (and `out` unchanged) otherwise.
  static bool appendSimple(std::string_view text, std::vector<Code>& out);
  template <class CodeOf>
  static void appendClusters(std::string_view text, std::vector<Code>& out, CodeOf codeOf);

  // Lets the table be searched with a view of the decoded text, without a copy.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
  };
  std::unordered_map<std::u16string, Code, Hash, std::equal_to<>> clusters_;  // NFC UTF-16 of each one
};

}  // namespace kadenzo
