/*
 * Computes the key through the normalizer on each call, so an edited title or artist shows at
 * once; the label joins the fields uncleaned.
 */
#include "models/SongIdentity.h"

#include "models/SongIdentityNormalizer.h"

namespace kadenzo {

std::string SongIdentity::id() const { return SongIdentityNormalizer::key(title, artist); }

std::string SongIdentity::displayName() const {
  if (!title.empty() && !artist.empty()) return title + " — " + artist;
  if (!title.empty()) return title;
  if (!artist.empty()) return artist;
  return "未识别到歌曲 / 音源";
}

}  // namespace kadenzo
