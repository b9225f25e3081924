#pragma once

#include <map>
#include <optional>
#include <string>

#include "media/NowPlayingService.h"
#include "runtime/Clock.h"

namespace kadenzo {

// What a now-playing source that hears several players (MPRIS on Linux) knows of them: what each
// player said last, whenever it said it, and the track a request answers with, chosen from that.
//
// A player's word counts when it arrives, also long after it was asked: a late answer is news, not
// nothing, and silence keeps the last word. A player is forgotten only when it leaves the bus.
//
// The pick, in this order: a playing track with a title, else any track with a title (the first by
// player name), else a playing track with only an artist (the first by name). Among several
// playing tracks with a title the player that most recently started playing wins (heard playing
// after it was heard not playing, or first heard already playing; ties go to the first by name);
// a track change while it keeps playing does not move it. A player asked and not yet answered is
// silent: if its last word was "playing", any player heard playing after that word beats it.
// Times are the clock's monotonic time.
//
// Threads: one thread at a time (the source's bus queue).
class PlayerRoster {
 public:
  using Track = NowPlayingService::Track;

  // `clock` must outlive the roster.
  explicit PlayerRoster(const runtime::Clock& clock) : clock_(clock) {}

  // Forgets one player (it left the bus, or its name went to another program).
  void forget(const std::string& player);
  // A read went to the player; it is silent until its next word.
  void asked(const std::string& player);
  // The player's word: its track now; none, or empty texts, is no track.
  void heard(const std::string& player, std::optional<Track> track);

  // The track a request answers with; none when no player has a title or a playing artist.
  [[nodiscard]] std::optional<Track> pick() const;

 private:
  struct Player {
    std::optional<Track> last;  // none: no track, or not heard yet
    bool playing = false;       // its last word was "playing"
    runtime::MonotonicTime lastWord{};
    runtime::MonotonicTime playingSince{};  // when playing: since when
    bool silent = false;        // asked after its last word
  };

  const runtime::Clock& clock_;
  std::map<std::string, Player> players_;  // in name order
};

}  // namespace kadenzo
