#pragma once

#include <ostream>

#include "media/NowPlayingService.h"

namespace kadenzo {

// Readable tracks in test failures: "title" / "artist" (playing|not playing).
inline void PrintTo(const NowPlayingService::Track& track, std::ostream* out) {
  *out << '"' << track.title << "\" / \"" << track.artist << "\" (" << (track.isPlaying ? "playing" : "not playing")
       << ')';
}

}  // namespace kadenzo
