/*
 * Keeps one entry per player and chooses among them on request. asked() and heard() update the
 * entries, and pick() only reads them, so a choice can change without new words from the player
 * chosen before.
 */
#include "media/PlayerRoster.h"

#include <utility>
#include <vector>

namespace kadenzo {

void PlayerRoster::forget(const std::string& player) { players_.erase(player); }

// Creates the entry of a player not heard yet; pick() skips it while it has no track.
void PlayerRoster::asked(const std::string& player) { players_[player].silent = true; }

void PlayerRoster::heard(const std::string& player, std::optional<Track> track) {
  const runtime::MonotonicTime now = clock_.monotonicNow();
  const auto known = players_.find(player);
  const bool wasPlaying = known != players_.end() && known->second.playing;
  Player& entry = players_[player];
  const bool playing = track && track->isPlaying;
  // Heard playing at 10 s and 12 s, a player counts from 10; after a pause at 15 and a restart at
  // 20, from 20.
  if (playing && !wasPlaying) entry.playingSince = now;
  entry.playing = playing;
  // The playing flag was set above, so a player with empty texts still counts as playing, and a
  // title arriving later is no new start.
  if (track && track->title.empty() && track->artist.empty()) track.reset();
  entry.last = std::move(track);
  entry.lastWord = now;
  entry.silent = false;
}

std::optional<PlayerRoster::Track> PlayerRoster::pick() const {
  std::vector<const Player*> playing;
  const Player* firstWithTitle = nullptr;
  const Player* playingArtistOnly = nullptr;
  for (const auto& [name, player] : players_) {
    if (!player.last) continue;
    if (player.last->title.empty()) {
      if (player.playing && !playingArtistOnly) playingArtistOnly = &player;
      continue;
    }
    if (player.playing) playing.push_back(&player);
    if (!firstWithTitle) firstWithTitle = &player;
  }

  // The one that started last, unless it is silent and another was heard playing after its last
  // word; the one heard playing last is never passed over, so this ends with a player.
  while (!playing.empty()) {
    const Player* best = playing.front();
    for (const Player* player : playing) {
      if (player->playingSince > best->playingSince) best = player;
    }
    bool passedOver = false;
    if (best->silent) {
      // If the silent best spoke last at 20 s and another playing one at 22 s, the best is dropped
      // and the search repeats.
      for (const Player* player : playing) passedOver = passedOver || player->lastWord > best->lastWord;
    }
    if (!passedOver) return best->last;
    std::erase(playing, best);
  }
  if (firstWithTitle) return firstWithTitle->last;
  if (playingArtistOnly) return playingArtistOnly->last;
  return std::nullopt;
}

}  // namespace kadenzo
