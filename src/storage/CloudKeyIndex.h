#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/FuzzyKeyMatcher.h"
#include "storage/GraphemeCoder.h"

namespace kadenzo {

// The song keys of the cloud mirror rows that the fuzzy match looks at, held in memory in storage
// order as character codes (GraphemeCoder), so that a match needs neither the database nor the
// text services: closest() gives the same row and distance as comparing every key with
// SongIdentityNormalizer::levenshtein under the bound of FuzzyKeyMatcher.
//
// Filled by a rebuild: beginRebuild(), add() for every row in storage order, finishRebuild(). A row
// that was already held with the same row id and the same key keeps its codes instead of being
// decoded again, so refreshing after a sync that changed a few rows costs little more than reading
// the keys. The rows held before beginRebuild() stay in use until finishRebuild().
//
// Memory: about 4 bytes per character plus 72 bytes and the key's text per row.
//
// Threads: not synchronised; one thread at a time (the key database's queue).
class CloudKeyIndex {
 public:
  struct Match {
    std::int64_t rowId = 0;
    int distance = 0;
    bool operator==(const Match&) const = default;
  };

  void beginRebuild();
  // A row with an empty key is left out: it never matches.
  void add(std::int64_t rowId, std::string_view songKey);
  void finishRebuild();

  // The row with the smallest accepted distance to any of the candidate keys (empty candidates are
  // left out); the earliest such row in storage order. None when no row is within the bound.
  [[nodiscard]] std::optional<Match> closest(const std::vector<std::string>& candidates) const;

  [[nodiscard]] std::size_t size() const { return rows_.ids.size(); }
  // Heap bytes held, the character table included.
  [[nodiscard]] std::size_t memoryBytes() const;

 private:
  struct Rows {
    std::vector<std::int64_t> ids;
    std::vector<std::size_t> keyEnds;   // end of each row's key in keyText
    std::string keyText;                // the keys one after the other, to recognise unchanged rows
    std::vector<std::size_t> codeEnds;  // end of each row's codes in codes
    std::vector<GraphemeCoder::Code> codes;
    std::vector<FuzzyKeyMatcher::CharacterCounts> counts;  // of each row up to the counted length

    void clear();
    [[nodiscard]] std::size_t memoryBytes() const;
  };

  // Codes of row `i` of `rows` appended to `next_`, when it holds `songKey` under `rowId`.
  bool reuse(const Rows& rows, std::size_t i, std::int64_t rowId, std::string_view songKey);

  Rows rows_;
  Rows next_;               // being filled by a rebuild
  std::size_t cursor_ = 0;  // first row of rows_ a rebuild may still reuse
  GraphemeCoder coder_;
};

}  // namespace kadenzo
