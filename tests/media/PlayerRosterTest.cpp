/*
 * Runs short scripts of player events against PlayerRoster and compares its pick() with the one
 * track that should win. Each script is a list of steps, and the table-driven loop turns every
 * step into one call of heard(), asked() or forget(). The clock moves before each step, so the
 * order of the steps is also the order of the times the roster reads. The last test holds the
 * clock still, to reach the tie that the scripts cannot produce.
 */
#include "media/PlayerRoster.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "runtime/ManualClock.h"
#include "support/TrackPrinter.h"

namespace kadenzo {
namespace {

using namespace std::chrono_literals;
using Track = PlayerRoster::Track;

// The tracks differ in what ranks them: kPaused has a title but is not playing, while kArtistOnly
// is playing but has no title.
const Track kSong{"夜航", "周小北", true};
const Track kNextSong{"Manual Song Two", "周小北", true};
const Track kZeta{"Zeta", "Mira Lane", true};
const Track kPaused{"Blue Harbor", "", false};
const Track kArtistOnly{"", "Kai", true};

Track paused(Track track) {
  track.isPlaying = false;
  return track;
}

// One thing that happens to the roster; the clock moves a second before each.
struct Step {
  // An ask without a later hear for the same player leaves that player silent: what it said before
  // still counts, but it can lose to a player heard playing afterwards.
  enum class Kind { hear, ask, forget } kind;
  std::string player;
  // Read for hear steps alone; none there means that the player answered with no track.
  std::optional<Track> track = std::nullopt;
};
Step hear(const std::string& player, std::optional<Track> track) { return {Step::Kind::hear, player, std::move(track)}; }
Step ask(const std::string& player) { return {Step::Kind::ask, player}; }
Step forget(const std::string& player) { return {Step::Kind::forget, player}; }

TEST(PlayerRosterTest, PicksFromWhatEachPlayerSaidLast) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<Track> expected;
  };
  // Times follow from the position in the list. In "the player that started playing last wins", a
  // starts at 1 s and z at 2 s; a is heard again at 3 s, but it never paused, so its start stays
  // at 1 s and z wins.
  const std::vector<Case> cases = {
      {"nothing heard", {ask("a")}, std::nullopt},
      {"a title beats a playing player without one", {hear("a", kArtistOnly), hear("b", kPaused)}, kPaused},
      {"a playing artist when there is no title", {hear("a", std::nullopt), hear("b", kArtistOnly)}, kArtistOnly},
      {"empty texts are no track", {hear("a", Track{"", "", true})}, std::nullopt},
      {"of paused titles the first by name", {hear("b", paused(kZeta)), hear("a", kPaused)}, kPaused},
      {"a paused title never beats a playing one, however long that one is silent",
       {hear("a", kSong), ask("a"), hear("b", kPaused), hear("b", kPaused), hear("b", kPaused)}, kSong},
      {"a late answer counts: the song that was paused is no longer playing",
       {hear("a", kSong), hear("z", paused(kZeta)), ask("a"), hear("z", kZeta), hear("a", paused(kSong))}, kZeta},
      {"the player that started playing last wins, not the first by name",
       {hear("a", kSong), hear("z", kZeta), hear("a", kSong)}, kZeta},
      {"one that appears already playing has just started", {hear("z", kZeta), hear("a", kSong)}, kSong},
      {"a track change while playing does not move a player ahead",
       {hear("a", kSong), hear("z", kZeta), hear("a", kNextSong)}, kZeta},
      {"paused and played again, it has started last",
       {hear("a", kSong), hear("z", kZeta), hear("a", paused(kSong)), hear("a", kSong)}, kSong},
      {"a silent player's playing word loses to one heard playing after it",
       {hear("z", kZeta), hear("a", kSong), ask("a"), hear("z", kZeta)}, kZeta},
      {"but not to one heard only before it", {hear("z", kZeta), hear("a", kSong), ask("a")}, kSong},
      {"and wins again once it answers", {hear("z", kZeta), hear("a", kSong), ask("a"), hear("z", kZeta),
                                          hear("a", kSong)}, kSong},
      {"a player that left is forgotten", {hear("z", kZeta), hear("a", kSong), forget("a")}, kZeta},
      {"one that comes back is new", {hear("a", kSong), hear("z", kZeta), forget("a"), hear("a", kSong)}, kSong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new clock and roster for each case, so no player or start time carries over.
    runtime::ManualClock clock;
    PlayerRoster roster(clock);
    for (const Step& step : c.steps) {
      clock.advance(1s);
      switch (step.kind) {
        case Step::Kind::hear: roster.heard(step.player, step.track); break;
        case Step::Kind::ask: roster.asked(step.player); break;
        case Step::Kind::forget: roster.forget(step.player); break;
      }
    }
    EXPECT_EQ(roster.pick(), c.expected);
  }
}

// Players that were heard at the same moment (one request's answers on a clock that did not
// move) are taken in name order.
TEST(PlayerRosterTest, PlayersThatStartedAtTheSameMomentGoByName) {
  // The clock is const and cannot advance, so both players get the same start. b is heard first
  // and a is still picked, which rules out order of arrival as the tie-break.
  const runtime::ManualClock clock;
  PlayerRoster roster(clock);
  roster.heard("b", kZeta);
  roster.heard("a", kSong);
  EXPECT_EQ(roster.pick(), kSong);
}

}  // namespace
}  // namespace kadenzo
