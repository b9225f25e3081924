#include "media/PlayerRoster.h"

#include <set>
#include <string_view>
#include <utility>

#include "runtime/Log.h"

namespace kadenzo {

namespace {

constexpr std::string_view kLogComponent = "media";

bool hasTitle(const std::optional<PlayerRoster::Track>& track) { return track && !track->title.empty(); }

}  // namespace

std::vector<std::string> PlayerRoster::playersToAsk(const std::vector<std::string>& present) {
  const runtime::MonotonicTime now = clock_.monotonicNow();
  const std::set<std::string> names(present.begin(), present.end());
  std::erase_if(players_, [&names](const auto& entry) { return !names.contains(entry.first); });
  if (current_ && !names.contains(*current_)) current_.reset();

  std::vector<std::string> chosen;
  for (const std::string& name : names) {
    const auto known = players_.find(name);
    if (known != players_.end() && known->second.restUntil) {
      if (now < *known->second.restUntil) continue;
      known->second.restUntil.reset();
    }
    chosen.push_back(name);
  }
  return chosen;
}

std::vector<std::optional<PlayerRoster::Track>> PlayerRoster::settle(const std::vector<Answer>& answers) {
  std::vector<std::optional<Track>> tracks;
  tracks.reserve(answers.size());
  for (const Answer& answer : answers) {
    Player& player = players_[answer.player];
    if (answer.inTime) {
      player.misses = 0;
      const bool empty = !answer.track || (answer.track->title.empty() && answer.track->artist.empty());
      player.last = empty ? std::nullopt : answer.track;
    } else {
      ++player.misses;
    }
    tracks.push_back(player.last);
  }

  // Rests are decided one player at a time, so of several silent players holding the only titles
  // one keeps its song; players that are not playing are decided first, so that one is a playing
  // one where there is one.
  const runtime::MonotonicTime now = clock_.monotonicNow();
  for (const bool playing : {false, true}) {
    for (std::size_t i = 0; i < answers.size(); ++i) {
      Player& player = players_[answers[i].player];
      if (answers[i].inTime || player.misses < kMissesBeforeRest || answers[i].player == current_) continue;
      if ((tracks[i] && tracks[i]->isPlaying) != playing) continue;
      if (hasTitle(tracks[i])) {
        bool anotherTitle = false;
        for (std::size_t j = 0; j < tracks.size(); ++j) anotherTitle = anotherTitle || (j != i && hasTitle(tracks[j]));
        if (!anotherTitle) continue;
      }
      player.restUntil = now + kRestAfterMisses;
      player.last.reset();
      tracks[i].reset();
      runtime::logInfo(kLogComponent, "the player " + answers[i].player + " did not answer " +
                                          std::to_string(player.misses) + " requests in a row; it is left out for " +
                                          std::to_string(kRestAfterMisses.count()) + " s");
    }
  }
  const auto picked = pick(tracks);
  if (picked && hasTitle(tracks[*picked])) {
    current_ = answers[*picked].player;
  } else {
    current_.reset();
  }
  return tracks;
}

std::optional<std::size_t> PlayerRoster::pick(const std::vector<std::optional<Track>>& tracks) {
  std::optional<std::size_t> firstWithTitle;
  std::optional<std::size_t> playingArtistOnly;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const auto& track = tracks[i];
    if (!track) continue;
    if (track->title.empty()) {
      if (track->isPlaying && !track->artist.empty() && !playingArtistOnly) playingArtistOnly = i;
      continue;
    }
    if (track->isPlaying) return i;
    if (!firstWithTitle) firstWithTitle = i;
  }
  return firstWithTitle ? firstWithTitle : playingArtistOnly;
}

}  // namespace kadenzo
