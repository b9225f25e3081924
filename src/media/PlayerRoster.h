#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "media/NowPlayingService.h"
#include "runtime/Clock.h"

namespace kadenzo {

// What a now-playing source that asks several players at once (MPRIS on Linux) keeps between its
// requests: which players to ask, what each reported last, which one holds the song the source
// answered with, and which ones rest.
//
// Every player present is asked in every request, however many there are, except those that rest.
//
// A player that does not answer within a request's budget has no news, not no song: for that
// request it stands for the track it reported last. The player whose track (with a title) the
// source answered with last holds the current song: while it is present it never rests and keeps
// standing for that track, so a busy player that was playing the song is asked in every request
// and no paused or stopped player takes its place meanwhile. Any other player that missed
// kMissesBeforeRest requests in a row rests: it is left out of the requests of the next
// kRestAfterMisses (on the clock's monotonic time) and its last track is dropped. A player whose
// last track has a title is never rested while no other player of the request stands for a title,
// so the one song there is stays (of several silent players holding the only titles, one keeps its
// song: a playing one where there is one). A player back from its rest that misses again rests
// again at once. Players that are no longer present are forgotten.
//
// Threads: one thread at a time (the source's request queue).
class PlayerRoster {
 public:
  using Track = NowPlayingService::Track;

  static constexpr int kMissesBeforeRest = 3;
  static constexpr std::chrono::seconds kRestAfterMisses{30};

  // What one asked player did in a request.
  struct Answer {
    std::string player;
    bool inTime = true;          // false: it did not answer within the request's budget
    std::optional<Track> track;  // what it reported when in time; none (or empty texts): no track
  };

  // `clock` must outlive the roster.
  explicit PlayerRoster(const runtime::Clock& clock) : clock_(clock) {}

  // Of the players present now (their names, any order), those to ask in this request, in name
  // order: all but the resting ones. Forgets the players not present.
  [[nodiscard]] std::vector<std::string> playersToAsk(const std::vector<std::string>& present);

  // Takes the request's answers (one per player asked) and returns the track each player stands
  // for in this request, in the order of `answers`: what it answered, or what it reported last
  // when it missed this request and does not rest. The player of the track pick() chooses among
  // them, when that track has a title, holds the current song from now on.
  [[nodiscard]] std::vector<std::optional<Track>> settle(const std::vector<Answer>& answers);

  // The track a request answers with, of the tracks settle() returned: the first playing one with
  // a title, else the first with a title (a track without a title names no song), else the first
  // playing one with only an artist; none when there is none of these.
  [[nodiscard]] static std::optional<std::size_t> pick(const std::vector<std::optional<Track>>& tracks);

 private:
  // Only players that were asked have an entry.
  struct Player {
    int misses = 0;              // requests missed in a row
    std::optional<Track> last;   // what it reported last (none: no track); dropped when it rests
    std::optional<runtime::MonotonicTime> restUntil;
  };

  const runtime::Clock& clock_;
  std::map<std::string, Player> players_;
  std::optional<std::string> current_;  // the player that holds the current song
};

}  // namespace kadenzo
