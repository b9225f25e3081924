#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kadenzo {

// The playing song. `title` and `artist` are normally already cleaned by SongIdentityNormalizer.
struct SongIdentity {
  std::string title;
  std::string artist;
  std::optional<std::string> sourceBundleID;  // the front-most application when the song was seen
  std::optional<std::string> rawTitle;        // the title before cleaning

  // The song key of title and artist.
  [[nodiscard]] std::string id() const;
  // "title — artist", or the non-empty one, or "未识别到歌曲 / 音源".
  [[nodiscard]] std::string displayName() const;
  // True when the title or the artist is non-empty.
  [[nodiscard]] bool hasUsableMetadata() const { return !title.empty() || !artist.empty(); }

  friend bool operator==(const SongIdentity&, const SongIdentity&) = default;
};

}  // namespace kadenzo

template <>
struct std::hash<kadenzo::SongIdentity> {
  std::size_t operator()(const kadenzo::SongIdentity& s) const noexcept {
    std::size_t h = std::hash<std::string>{}(s.title);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(s.artist));
    mix(std::hash<std::optional<std::string>>{}(s.sourceBundleID));
    mix(std::hash<std::optional<std::string>>{}(s.rawTitle));
    return h;
  }
};
