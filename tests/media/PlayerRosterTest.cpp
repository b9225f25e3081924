#include "media/PlayerRoster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "runtime/ManualClock.h"
#include "support/TrackPrinter.h"

namespace kadenzo {
namespace {

using namespace std::chrono_literals;
using Track = PlayerRoster::Track;
using Answer = PlayerRoster::Answer;
using Names = std::vector<std::string>;
using Tracks = std::vector<std::optional<Track>>;

Answer answered(const std::string& player, std::optional<Track> track) { return {player, true, std::move(track)}; }
Answer missed(const std::string& player) { return {player, false, std::nullopt}; }

const Track kSong{"夜航", "周小北", true};
const Track kPaused{"Blue Harbor", "", false};
const Track kArtistOnly{"", "Kai", true};
const Track kOtherPaused{"Paused Song", "Other Artist", false};

class PlayerRosterTest : public ::testing::Test {
 protected:
  runtime::ManualClock clock;
  PlayerRoster roster{clock};
};

// The silent player here is paused beside the playing song the source answers with, so it may rest.
TEST_F(PlayerRosterTest, APlayerThatMissesKeepsItsTrackAndRestsOnlyAfterSeveralMissesInARow) {
  const Names both = {"a", "b"};
  ASSERT_EQ(roster.playersToAsk(both), both);
  (void)roster.settle({answered("a", kPaused), answered("b", kSong)});

  // Misses short of the limit, with an answer between them, never add up to a rest.
  for (int round = 0; round < 2; ++round) {
    for (int miss = 1; miss < PlayerRoster::kMissesBeforeRest; ++miss) {
      ASSERT_EQ(roster.playersToAsk(both), both);
      EXPECT_EQ(roster.settle({missed("a"), answered("b", kSong)}), (Tracks{kPaused, kSong}));
      clock.advance(2s);
    }
    ASSERT_EQ(roster.playersToAsk(both), both);
    (void)roster.settle({answered("a", kPaused), answered("b", kSong)});
  }

  for (int miss = 1; miss < PlayerRoster::kMissesBeforeRest; ++miss) {
    (void)roster.settle({missed("a"), answered("b", kSong)});
  }
  EXPECT_EQ(roster.settle({missed("a"), answered("b", kSong)}), (Tracks{std::nullopt, kSong}))
      << "another player has a title, so the silent one rests";
  clock.advance(PlayerRoster::kRestAfterMisses - 1s);
  EXPECT_EQ(roster.playersToAsk(both), Names{"b"});
  clock.advance(1s);
  ASSERT_EQ(roster.playersToAsk(both), both) << "asked again after its rest";
  EXPECT_EQ(roster.settle({missed("a"), answered("b", kSong)}), (Tracks{std::nullopt, kSong}))
      << "silent again: it rests again at once, its old track gone";
  EXPECT_EQ(roster.playersToAsk(both), Names{"b"});

  EXPECT_EQ(roster.playersToAsk({"b"}), Names{"b"}) << "the player quits";
  EXPECT_EQ(roster.playersToAsk(both), both) << "started again, it is a new player";
  EXPECT_EQ(roster.settle({answered("a", kPaused), answered("b", kSong)}), (Tracks{kPaused, kSong}));
}

// Players that were heard once and then go silent for many requests in a row: which ones are
// still asked at the end, and what those stand for.
TEST_F(PlayerRosterTest, WhichSilentPlayersRest) {
  struct Case {
    const char* name;
    std::vector<Answer> heard;   // the first request
    std::vector<Answer> silent;  // every later request, of the players still asked
    Names stillAsked;
    Tracks standFor;             // in the last request
  };
  const std::vector<Case> cases = {
      {"the only one with a title keeps it", {answered("a", kSong)}, {missed("a")}, {"a"}, {kSong}},
      {"also beside players without a title",
       {answered("a", kSong), answered("b", kArtistOnly), answered("c", std::nullopt)},
       {missed("a"), answered("b", kArtistOnly), answered("c", std::nullopt)}, {"a", "b", "c"},
       {kSong, kArtistOnly, std::nullopt}},
      {"of two silent ones with titles, the playing one keeps its song",
       {answered("a", kPaused), answered("b", kSong)}, {missed("a"), missed("b")}, {"b"}, {kSong}},
      {"of two paused ones, the one answered with (the first) keeps its song",
       {answered("a", kPaused), answered("b", kPaused)}, {missed("a"), missed("b")}, {"a"}, {kPaused}},
      {"a paused song answered with keeps it beside another paused title",
       {answered("a", kPaused), answered("b", kOtherPaused)}, {missed("a"), answered("b", kOtherPaused)},
       {"a", "b"}, {kPaused, kOtherPaused}},
      {"a player with only an artist rests", {answered("a", kArtistOnly)}, {missed("a")}, {}, {}},
      {"so does one that had nothing", {answered("a", std::nullopt)}, {missed("a")}, {}, {}},
      {"empty texts are nothing", {answered("a", Track{"", "", true})}, {missed("a")}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerRoster fresh(clock);
    Names present;
    for (const Answer& answer : c.heard) present.push_back(answer.player);
    ASSERT_EQ(fresh.playersToAsk(present), present);
    (void)fresh.settle(c.heard);
    Tracks last;
    for (int request = 0; request < 3 * PlayerRoster::kMissesBeforeRest; ++request) {
      const Names asked = fresh.playersToAsk(present);
      std::vector<Answer> answers = c.silent;
      std::erase_if(answers, [&asked](const Answer& a) { return std::ranges::find(asked, a.player) == asked.end(); });
      last = fresh.settle(answers);
      clock.advance(2s);
    }
    EXPECT_EQ(fresh.playersToAsk(present), c.stillAsked);
    EXPECT_EQ(last, c.standFor);
  }
}

// A player busy for a while (a browser or a player whose main loop is held up) that was playing
// the song the source answered with: a paused player beside it never takes over, it is still asked
// in every request, and the moment it answers its song is there.
TEST_F(PlayerRosterTest, APlayingSongsPlayerThatIsBusyKeepsItsSongAndIsAskedEveryRequest) {
  const Names both = {"a", "b"};
  ASSERT_EQ(roster.playersToAsk(both), both);
  ASSERT_EQ(roster.settle({answered("a", kSong), answered("b", kOtherPaused)}), (Tracks{kSong, kOtherPaused}));

  // Far longer than the misses that rest another player (2 s between requests).
  for (int request = 1; request <= 3 * PlayerRoster::kMissesBeforeRest; ++request) {
    SCOPED_TRACE("missed request " + std::to_string(request));
    clock.advance(2s);
    ASSERT_EQ(roster.playersToAsk(both), both);
    EXPECT_EQ(roster.settle({missed("a"), answered("b", kOtherPaused)}), (Tracks{kSong, kOtherPaused}));
  }
  clock.advance(2s);
  ASSERT_EQ(roster.playersToAsk(both), both);
  const Track next{"Manual Song Two", "周小北", true};
  EXPECT_EQ(roster.settle({answered("a", next), answered("b", kOtherPaused)}), (Tracks{next, kOtherPaused}));
}

// Every player on the bus is asked, however many there are (every browser tab with media is one);
// only those that rest are left out.
TEST_F(PlayerRosterTest, EveryPlayerPresentIsAskedSaveThoseThatRest) {
  Names present;
  for (int i = 10; i < 22; ++i) present.push_back("tab" + std::to_string(i));
  const std::string hung = "tab10";
  for (int request = 0; request < PlayerRoster::kMissesBeforeRest; ++request) {
    std::vector<Answer> answers;
    for (const std::string& name : roster.playersToAsk(present)) {
      answers.push_back(name == hung ? missed(name) : answered(name, kPaused));
    }
    (void)roster.settle(answers);
    clock.advance(2s);
  }
  present.emplace_back("zz-player");
  Names expected(present.begin() + 1, present.end());
  EXPECT_EQ(roster.playersToAsk(present), expected) << "all but the resting one";
}

}  // namespace
}  // namespace kadenzo
