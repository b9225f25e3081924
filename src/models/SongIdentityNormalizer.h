#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace kadenzo {

// Turns titles and artists as players report them into compact comparison forms and the song key
// under which records are stored and looked up. Pure functions over text: no state, any thread.
// The same title and artist always give the same key (keys are stored and compared later).
// Any input is accepted; results are NFC UTF-8.
class SongIdentityNormalizer {
 public:
  SongIdentityNormalizer() = delete;

  // cleanArtist(artist) + "_" + cleanTitle(title) when both are non-empty, else the non-empty one.
  [[nodiscard]] static std::string key(std::string_view title, std::string_view artist);
  [[nodiscard]] static std::string cleanTitle(std::string_view title);
  [[nodiscard]] static std::string cleanArtist(std::string_view artist);
  // Lower-cased letters, marks and numbers of the Basic Multilingual Plane; everything else dropped.
  [[nodiscard]] static std::string compact(std::string_view text);
  // A player window's title split into (title, artist), uncleaned.
  [[nodiscard]] static std::pair<std::string, std::string> parseRawTitle(std::string_view rawTitle);
  // Edit distance over user-perceived characters.
  [[nodiscard]] static int levenshtein(std::string_view a, std::string_view b);

  // Steps of the cleaning, exposed for tests.
  [[nodiscard]] static std::string preprocess(std::string_view text);
  [[nodiscard]] static std::string stripBracketedNoise(std::string_view text);
  [[nodiscard]] static std::string stripTrailingNoise(std::string_view text);
  [[nodiscard]] static std::string stripCommonSuffix(std::string_view text);
};

}  // namespace kadenzo
