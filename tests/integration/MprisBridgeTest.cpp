#include "platform/linux/MprisBridge.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/NowPlayingBridge.h"
#include "media/PlayerRoster.h"
#include "runtime/EventLoop.h"
#include "runtime/ManualClock.h"
#include "support/DBusSession.h"
#include "support/FakeMprisPlayer.h"
#include "support/ScopedEnvironment.h"
#include "support/ServiceProcess.h"
#include "support/TrackPrinter.h"

namespace kadenzo {
namespace {

using testing::DBusSession;
using testing::FakeMprisPlayer;
using Track = NowPlayingService::Track;
using Value = FakeMprisPlayer::Value;

// Asks the source once, on this thread, and returns what it answered.
std::optional<Track> ask(MprisBridge& bridge) {
  std::optional<std::optional<Track>> answer;
  int calls = 0;
  bridge.requestNowPlaying([&](std::optional<Track> reply) {
    ++calls;
    answer = std::move(reply);
  });
  EXPECT_EQ(calls, 1) << "the source answers every request exactly once";
  return answer.value_or(std::nullopt);
}

class MprisBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    bus = DBusSession::start(&error);
    ASSERT_TRUE(bus) << error;
    bus->exportAddress();
  }

  std::unique_ptr<FakeMprisPlayer> player(FakeMprisPlayer::Options options) {
    std::string error;
    auto p = FakeMprisPlayer::start(bus->address(), std::move(options), &error);
    EXPECT_TRUE(p) << error;
    return p;
  }

  std::unique_ptr<DBusSession> bus;
  runtime::ManualClock clock;
};

// What one player's odd or ordinary answers turn into.
TEST_F(MprisBridgeTest, ReadsTitleArtistAndStatusAndTreatsOddValuesAsMissing) {
  const std::string huge(200'000, 'x');
  struct Case {
    const char* name;
    FakeMprisPlayer::Options options;
    std::optional<Track> expected;
  };
  const std::vector<Case> cases = {
      {"an ordinary playing track",
       {"", {{"xesam:title", Value{"远方的灯"}}, {"xesam:artist", Value{std::vector<std::string>{"林小雨", "Kai"}}},
                {"mpris:length", Value{std::int64_t{1}}}}, {}, Value{"Playing"}},
       Track{"远方的灯", "林小雨, Kai", true}},
      {"paused", {"", {{"xesam:title", Value{"Blue Harbor"}}}, {}, Value{"Paused"}}, Track{"Blue Harbor", "", false}},
      {"no status counts as playing", {"", {{"xesam:title", Value{"Blue Harbor"}}}, {}, {}},
       Track{"Blue Harbor", "", true}},
      {"a status of the wrong type counts as missing",
       {"", {{"xesam:title", Value{"Blue Harbor"}}}, {}, Value{std::int64_t{1}}}, Track{"Blue Harbor", "", true}},
      {"a title of the wrong type is missing",
       {"", {{"xesam:title", Value{std::int64_t{7}}}, {"xesam:artist", Value{std::vector<std::string>{"Kai"}}}},
        {}, Value{"Playing"}},
       Track{"", "Kai", true}},
      {"a title as bytes (not even UTF-8) is missing",
       {"", {{"xesam:title", Value{std::vector<std::uint8_t>{0xff, 0xfe, 0x41}}}}, {}, Value{"Playing"}},
       std::nullopt},
      {"a single artist text is taken as it is",
       {"", {{"xesam:title", Value{"Blue Harbor"}}, {"xesam:artist", Value{"Mira Lane"}}}, {}, Value{"Stopped"}},
       Track{"Blue Harbor", "Mira Lane", false}},
      {"empty artist entries are left out",
       {"", {{"xesam:artist", Value{std::vector<std::string>{"", "Mira Lane", ""}}}}, {}, Value{"Playing"}},
       Track{"", "Mira Lane", true}},
      {"Metadata that is not a dictionary", {"", {}, Value{"Blue Harbor"}, Value{"Playing"}}, std::nullopt},
      {"empty Metadata", {"", {}, {}, Value{"Playing"}}, std::nullopt},
      {"a very long title arrives whole (the bridge cuts it)", {"", {{"xesam:title", Value{huge}}}, {}, Value{"Paused"}},
       Track{huge, "", false}},
  };
  MprisBridge bridge(clock);
  ASSERT_TRUE(bridge.isAvailable());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // Each case has a bus name of its own, so the player of the case before cannot answer for it.
    auto options = c.options;
    options.name = "case" + std::to_string(10 + i);
    auto p = player(options);
    ASSERT_TRUE(p);
    EXPECT_EQ(ask(bridge), c.expected);
  }
}

TEST_F(MprisBridgeTest, APlayingPlayerWithATitleWinsElseTheFirstPlayerWithATitle) {
  MprisBridge bridge(clock);
  EXPECT_EQ(ask(bridge), std::nullopt) << "no players";

  auto artistOnly = player({"artist-only", {{"xesam:artist", Value{std::vector<std::string>{"Artist 0"}}}}, {},
                            Value{"Playing"}});
  EXPECT_EQ(ask(bridge), (Track{"", "Artist 0", true})) << "better than nothing";
  auto a = player({"a", {{"xesam:title", Value{"Paused A"}}}, {}, Value{"Paused"}});
  auto b = player({"b", {{"xesam:artist", Value{std::vector<std::string>{"Artist B"}}}}, {}, Value{"Paused"}});
  auto c = player({"c", {{"xesam:title", Value{"Paused C"}}}, {}, Value{"Paused"}});
  EXPECT_EQ(ask(bridge), (Track{"Paused A", "", false})) << "a title beats a playing player without one";

  auto d = player({"d", {{"xesam:title", Value{"Playing D"}}}, {}, Value{"Playing"}});
  auto e = player({"e", {}, {}, Value{"Playing"}});  // playing, but nothing to show
  EXPECT_EQ(ask(bridge), (Track{"Playing D", "", true}));
}

TEST_F(MprisBridgeTest, APlayerThatNeverAnswersOnlyCostsItsCallTimeOut) {
  auto silent = player({"a-silent", {{"xesam:title", Value{"Never"}}}, {}, Value{"Playing"}, false});
  auto good = player({"b-good", {{"xesam:title", Value{"Blue Harbor"}}}, {}, Value{"Paused"}});
  MprisBridge bridge(clock);
  EXPECT_EQ(ask(bridge), (Track{"Blue Harbor", "", false}));
  EXPECT_GE(silent->readsReceived(), 1);
}

// Players that never answer, whose names sort first, do not hide a live one: through the bridge,
// with its 0.6 s for the whole answer, the live player's title arrives.
TEST_F(MprisBridgeTest, ThreeHungPlayersDoNotHideALiveOne) {
  std::vector<std::unique_ptr<FakeMprisPlayer>> hung;
  for (const char* name : {"a-hung-1", "a-hung-2", "a-hung-3"}) {
    hung.push_back(player({name, {{"xesam:title", Value{"Never"}}}, {}, Value{"Playing"}, false}));
  }
  auto live = player({"z-live", {{"xesam:title", Value{"Real Song Playing"}}}, {}, Value{"Playing"}});
  runtime::EventLoop loop;
  const runtime::SystemClock systemClock;
  NowPlayingBridge bridge(loop, std::make_unique<MprisBridge>(systemClock));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "every player asked" : "the hung players resting");
    std::optional<std::optional<Track>> answer;
    bridge.fetch([&](std::optional<Track> track) { answer = std::move(track); });
    ASSERT_TRUE(loop.runUntil([&] { return answer.has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(*answer, (Track{"Real Song Playing", "", true}));
  }
}

// A player that ran out of time several requests in a row is left out of the next requests for a
// while, then asked again.
TEST_F(MprisBridgeTest, APlayerThatKeepsTimingOutRestsForAWhile) {
  auto silent = player({"a-silent", {{"xesam:title", Value{"Never"}}}, {}, Value{"Playing"}, false});
  auto good = player({"b-good", {{"xesam:title", Value{"Blue Harbor"}}}, {}, Value{"Playing"}});
  MprisBridge bridge(clock);
  for (int request = 1; request <= PlayerRoster::kMissesBeforeRest; ++request) {
    if (request > 1) clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(ask(bridge), (Track{"Blue Harbor", "", true}));
    ASSERT_TRUE(testing::waitUntil([&] { return silent->readsReceived() == 2 * request; },
                                   std::chrono::milliseconds(5000)));
  }
  const int reads = silent->readsReceived();

  clock.advance(PlayerRoster::kRestAfterMisses - std::chrono::seconds(1));
  EXPECT_EQ(ask(bridge), (Track{"Blue Harbor", "", true}));
  EXPECT_EQ(silent->readsReceived(), reads) << "asked while resting";

  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(ask(bridge), (Track{"Blue Harbor", "", true}));
  EXPECT_TRUE(testing::waitUntil([&] { return silent->readsReceived() == reads + 2; }, std::chrono::milliseconds(5000)))
      << "not asked again after its rest";
}

// A player that is busy for a moment has no news, not no song: the request it misses gets the
// track it reported last, and its late answers do not mix into the next request.
TEST_F(MprisBridgeTest, ARequestThatAPlayerMissesGetsItsLastTrack) {
  auto slow = player({"a-slow", {{"xesam:title", Value{"夜航"}}, {"xesam:artist", Value{"周小北"}}}, {},
                      Value{"Playing"}});
  auto paused = player({"b-paused", {{"xesam:title", Value{"Blue Harbor"}}}, {}, Value{"Paused"}});
  MprisBridge bridge(clock);
  const Track song{"夜航", "周小北", true};
  EXPECT_EQ(ask(bridge), song);

  slow->stall(MprisBridge::kRequestBudget + std::chrono::milliseconds(300));
  const int reads = slow->readsReceived();
  EXPECT_EQ(ask(bridge), song) << "the request the player missed";
  ASSERT_TRUE(testing::waitUntil([&] { return slow->readsReceived() == reads + 2; }, std::chrono::milliseconds(5000)));
  clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(ask(bridge), song) << "answering again";
}

// The player playing the song answered with is busy for a while (a browser or a player whose main
// loop is held up): a paused player never takes over, the busy one is asked in every request, and
// its song is there the moment it answers again.
TEST_F(MprisBridgeTest, APausedPlayerNeverTakesOverFromABusyPlayingOne) {
  auto paused = player({"a-paused", {{"xesam:title", Value{"Paused Song"}}, {"xesam:artist", Value{"Other Artist"}}},
                        {}, Value{"Paused"}});
  auto playing = player({"b-playing", {{"xesam:title", Value{"Manual Song One"}}, {"xesam:artist", Value{"Mira Lane"}}},
                         {}, Value{"Playing"}});
  MprisBridge bridge(clock);
  const Track song{"Manual Song One", "Mira Lane", true};
  ASSERT_EQ(ask(bridge), song);

  constexpr auto kBusy = std::chrono::milliseconds(2500);
  const auto busyUntil = std::chrono::steady_clock::now() + kBusy;
  playing->stall(kBusy);
  int requests = 1;
  while (std::chrono::steady_clock::now() < busyUntil) {
    clock.advance(std::chrono::seconds(2));
    const auto answer = ask(bridge);
    ++requests;
    if (answer != song) {
      ADD_FAILURE() << "request " << requests << " while the player is busy answered "
                    << ::testing::PrintToString(answer);
      return;
    }
  }
  ASSERT_GT(requests, PlayerRoster::kMissesBeforeRest + 1) << "the player missed too few requests to show anything";
  EXPECT_TRUE(testing::waitUntil([&] { return playing->readsReceived() == 2 * requests; },
                                 std::chrono::milliseconds(5000)))
      << "asked in " << playing->readsReceived() / 2 << " of " << requests << " requests";

  clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(ask(bridge), song) << "answering again";
  EXPECT_TRUE(testing::waitUntil([&] { return playing->readsReceived() == 2 * (requests + 1); },
                                 std::chrono::milliseconds(5000)))
      << "not asked once it answered again";
}

// However many other players there are (every browser tab with media is one), whatever their
// names and whenever they came, the one that plays is asked and found in the first request after
// it appears.
TEST_F(MprisBridgeTest, APlayingPlayerIsFoundBesideNineOthers) {
  const FakeMprisPlayer::Options pausedTab{"", {{"xesam:title", Value{"Tab Video"}}}, {}, Value{"Paused"}};
  const FakeMprisPlayer::Options stoppedTab{"", {}, {}, Value{"Stopped"}};
  struct Case {
    const char* name;
    FakeMprisPlayer::Options others;
    int requestsBefore;  // requests that heard only the others before the player appeared
    bool playerFirst;    // the player took its bus name before the others
  };
  const std::vector<Case> cases = {
      {"nine paused players with titles", pausedTab, 0, false},
      {"nine stopped players without titles", stoppedTab, 0, false},
      {"nine paused players heard for a while", pausedTab, 3, false},
      {"the player came before the nine", pausedTab, 0, true},
  };
  const Track song{"Manual Song One", "", true};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // Names of the case's own, so players of the case before cannot answer for it; the playing one
    // sorts last.
    const std::string prefix = "case" + std::to_string(i) + "-";
    MprisBridge bridge(clock);
    std::unique_ptr<FakeMprisPlayer> playing;
    const auto startPlaying = [&] {
      playing = player({prefix + "zz-playing", {{"xesam:title", Value{song.title}}}, {}, Value{"Playing"}});
    };
    if (c.playerFirst) startPlaying();
    std::vector<std::unique_ptr<FakeMprisPlayer>> others;
    for (int tab = 0; tab < 9; ++tab) {
      auto options = c.others;
      options.name = prefix + "tab" + std::to_string(tab);
      others.push_back(player(options));
    }
    for (int request = 0; request < c.requestsBefore; ++request) {
      (void)ask(bridge);
      clock.advance(std::chrono::seconds(2));
    }
    if (!c.playerFirst) startPlaying();
    ASSERT_TRUE(playing);
    EXPECT_EQ(ask(bridge), song);
  }
}

// Players that never answer, eight of them named before it, never push a player that answers out
// of a request: not while they are asked, not while they rest, not when their rest ends.
TEST_F(MprisBridgeTest, PlayersThatNeverAnswerDoNotPushOutOneThatDoes) {
  auto live = player({"z-live", {{"xesam:title", Value{"Real Song Playing"}}}, {}, Value{"Playing"}});
  MprisBridge bridge(clock);
  const Track song{"Real Song Playing", "", true};
  EXPECT_EQ(ask(bridge), song);

  std::vector<std::unique_ptr<FakeMprisPlayer>> hung;
  for (int i = 0; i < 8; ++i) {
    hung.push_back(player({"a-hung-" + std::to_string(i), {{"xesam:title", Value{"Never"}}}, {}, Value{"Playing"},
                           false}));
  }
  const auto hungReads = [&hung] {
    int n = 0;
    for (const auto& p : hung) n += p->readsReceived();
    return n;
  };
  const auto requests = [&](int count, const char* phase) {
    for (int request = 0; request < count; ++request) {
      SCOPED_TRACE(std::string(phase) + ", request " + std::to_string(request));
      EXPECT_EQ(ask(bridge), song);
      clock.advance(std::chrono::seconds(2));
    }
  };
  requests(PlayerRoster::kMissesBeforeRest + 1, "the hung players asked until they rest");
  EXPECT_TRUE(testing::waitUntil([&] { return hungReads() > 0; }, std::chrono::milliseconds(5000)))
      << "the hung players were never asked";
  const int reads = hungReads();
  clock.advance(PlayerRoster::kRestAfterMisses);
  requests(3, "back from their rest");
  EXPECT_TRUE(testing::waitUntil([&] { return hungReads() > reads; }, std::chrono::milliseconds(5000)))
      << "the hung players were not asked after their rest";
}

TEST_F(MprisBridgeTest, ABusThatDisappearsMidCallGivesNoneAndLaterRequestsToo) {
  auto silent = player({"silent", {{"xesam:title", Value{"Never"}}}, {}, Value{"Playing"}, false});
  MprisBridge bridge(clock);
  auto pending = std::async(std::launch::async, [&bridge] { return ask(bridge); });
  ASSERT_TRUE(testing::waitUntil([&] { return silent->readsReceived() >= 1; }, std::chrono::milliseconds(5000)));
  bus.reset();  // the daemon is stopped while the request waits for the player
  EXPECT_EQ(pending.get(), std::nullopt);
  EXPECT_TRUE(bridge.isAvailable()) << "availability is decided once";
  EXPECT_EQ(ask(bridge), std::nullopt);
}

TEST(MprisBridgeWithoutBusTest, IsUnavailableAndAnswersNone) {
  const testing::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kadenzo/bus");
  const testing::ScopedEnvironment noRuntimeDir("XDG_RUNTIME_DIR", std::nullopt);
  const runtime::ManualClock clock;
  MprisBridge bridge(clock);
  EXPECT_FALSE(bridge.isAvailable());
  EXPECT_EQ(ask(bridge), std::nullopt);
}

}  // namespace
}  // namespace kadenzo
