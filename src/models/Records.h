#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/KeySignature.h"
#include "runtime/Clock.h"

namespace kadenzo {

// A key the user set by hand for a song.
struct ManualKeyRecord {
  std::string songKey;  // also its identifier
  std::string title;
  std::string artist;
  KeySignature key;
  runtime::TimePoint updatedAt;

  [[nodiscard]] const std::string& id() const { return songKey; }
  friend bool operator==(const ManualKeyRecord&, const ManualKeyRecord&) = default;
};

// A key found by analysis and cached for a song.
struct AutoKeyRecord {
  std::string songKey;  // also its identifier
  std::string title;
  std::string artist;
  KeySignature key;
  std::int64_t hits = 1;  // 1 when first written, +1 on every later write
  runtime::TimePoint updatedAt;

  [[nodiscard]] const std::string& id() const { return songKey; }
  friend bool operator==(const AutoKeyRecord&, const AutoKeyRecord&) = default;
};

// One row of the cloud key library as mirrored locally.
struct CloudSong {
  std::string id;  // the cloud record's identifier
  std::string songName;
  std::string artist;
  KeySignature key;
  std::string updatedAt;  // decimal milliseconds, or empty
  std::string songKey;    // song key of artist and song name

  friend bool operator==(const CloudSong&, const CloudSong&) = default;
};

// The result of matching a song against the cloud mirror.
struct CloudMatch {
  enum class Kind { exact, fuzzy };

  CloudSong song;
  Kind kind = Kind::exact;
  int distance = 0;  // edit distance of a fuzzy match; 0 for an exact one

  // "云端精准匹配" or "云端模糊匹配（编辑距离 N）".
  [[nodiscard]] std::string detail() const;

  friend bool operator==(const CloudMatch&, const CloudMatch&) = default;
};

[[nodiscard]] constexpr std::string_view rawValue(CloudMatch::Kind k) noexcept {
  return k == CloudMatch::Kind::exact ? "exact" : "fuzzy";
}

// The cloud mirror's bookkeeping, one per installation.
struct SyncState {
  std::optional<std::string> lastUpdatedAt;
  std::optional<runtime::TimePoint> lastSyncAt;
  std::int64_t cachedCount = 0;
  std::optional<std::string> lastError;

  // Never synced.
  static const SyncState empty;

  friend bool operator==(const SyncState&, const SyncState&) = default;
};

}  // namespace kadenzo
