#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kadenzo {

// The platform's now-playing information as the media monitor asks for it: which track the
// user's player is playing. Implemented by NowPlayingBridge; tests use a fake.
//
// Threads: every member is called on the main thread.
class NowPlayingService {
 public:
  struct Track {
    std::string title;
    std::string artist;
    bool isPlaying = false;

    friend bool operator==(const Track&, const Track&) = default;
  };
  // Receives the track, or none when nothing is playing, the service is missing or it was late.
  using Completion = std::function<void(std::optional<Track>)>;

  virtual ~NowPlayingService() = default;

  // Whether the service could be reached when this object was created; never re-tried.
  [[nodiscard]] virtual bool isAvailable() const = 0;
  // Returns at once. `completion` is called exactly once, on the main thread, in a later turn of
  // the main queue (also when the service is unavailable), at most 0.6 s after this call.
  virtual void fetch(Completion completion) = 0;
};

}  // namespace kadenzo
