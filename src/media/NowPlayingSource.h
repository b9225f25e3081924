#pragma once

#include <functional>
#include <optional>

#include "media/NowPlayingService.h"

namespace kadenzo {

// The operating system's now-playing facility as NowPlayingBridge drives it (MPRIS on Linux).
// A request may block its caller for a bounded time (each call to the players has its own
// time-out) and may answer late or never; the bridge turns that into one answer within 0.6 s.
//
// Threads: created on any thread; afterwards every call comes from the bridge's request queue,
// one at a time.
class NowPlayingSource {
 public:
  // Receives what the players report (title and artist may both be empty), or none when nothing
  // could be read. May be called from any thread, at most once per request.
  using Reply = std::function<void(std::optional<NowPlayingService::Track>)>;

  virtual ~NowPlayingSource() = default;

  // Decided once, when the source is created.
  [[nodiscard]] virtual bool isAvailable() const = 0;
  virtual void requestNowPlaying(Reply reply) = 0;
};

}  // namespace kadenzo
