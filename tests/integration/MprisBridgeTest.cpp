#include "platform/linux/MprisBridge.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/NowPlayingBridge.h"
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
    SCOPED_TRACE(round == 0 ? "every player asked" : "the hung players holding their calls");
    std::optional<std::optional<Track>> answer;
    bridge.fetch([&](std::optional<Track> track) { answer = std::move(track); });
    ASSERT_TRUE(loop.runUntil([&] { return answer.has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(*answer, (Track{"Real Song Playing", "", true}));
  }
}

// A player that never answers holds the one call it was sent, however many requests pass (well
// past the time a player used to be left out for): no second call joins it.
TEST_F(MprisBridgeTest, APlayerThatNeverAnswersHoldsOneCall) {
  auto silent = player({"a-silent", {{"xesam:title", Value{"Never"}}}, {}, Value{"Playing"}, false});
  auto good = player({"b-good", {{"xesam:title", Value{"Blue Harbor"}}}, {}, Value{"Playing"}});
  MprisBridge bridge(clock);
  for (int request = 0; request < 12; ++request) {
    EXPECT_EQ(ask(bridge), (Track{"Blue Harbor", "", true}));
    clock.advance(std::chrono::seconds(4));
  }
  ASSERT_TRUE(testing::waitUntil([&] { return good->readsAnswered() == good->readsReceived(); },
                                 std::chrono::milliseconds(5000)));
  EXPECT_EQ(silent->readsReceived(), 1);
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
  ASSERT_TRUE(testing::waitUntil(
      [&] { return slow->readsReceived() > reads && slow->readsAnswered() == slow->readsReceived(); },
      std::chrono::milliseconds(5000)));
  clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(ask(bridge), song) << "answering again";
}

// The player playing the song answered with is busy for a while (a browser or a player whose main
// loop is held up): a paused player never takes over, and the busy one is asked again once it
// answered.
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
  ASSERT_GT(requests, 4) << "the player missed too few requests to show anything";
  ASSERT_TRUE(testing::waitUntil([&] { return playing->readsAnswered() == playing->readsReceived(); },
                                 std::chrono::milliseconds(5000)));
  const int reads = playing->readsReceived();

  clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(ask(bridge), song) << "answering again";
  EXPECT_TRUE(testing::waitUntil([&] { return playing->readsReceived() > reads; }, std::chrono::milliseconds(5000)))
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
// of a request, and each costs the bus one call however long it hangs.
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
  requests(4, "the hung players asked");
  clock.advance(std::chrono::seconds(30));
  requests(3, "long after");
  EXPECT_TRUE(testing::waitUntil([&] { return hungReads() == 8; }, std::chrono::milliseconds(5000)))
      << "the hung players were not asked";
  EXPECT_EQ(hungReads(), 8) << "each hung player holds one call";
}

// Alpha plays on a player whose name sorts first; then something happens to that player or to
// another one, paused on Gamma, whose name sorts after it; then Gamma starts playing. Its player
// is the one that started playing last: a few requests later Gamma is the answer, and stays.
TEST_F(MprisBridgeTest, ThePlayerThatLastStartedPlayingWins) {
  using Action = std::function<void(FakeMprisPlayer& first, FakeMprisPlayer& other)>;
  struct Case {
    const char* name;
    Action meanwhile;  // after Alpha was answered
    int requestsMeanwhile;
    Action beforeGamma;
  };
  const std::vector<Case> cases = {
      {"the first is paused and from then on answers every read in 0.5 s",
       [](FakeMprisPlayer& first, FakeMprisPlayer&) {
         first.setReplyDelay(std::chrono::milliseconds(500));
         first.setPlaybackStatus(Value{"Paused"});
       },
       3, nullptr},
      {"the first is stopped as a frozen process, still playing",
       [](FakeMprisPlayer& first, FakeMprisPlayer&) { first.freeze(); }, 2, nullptr},
      {"the other missed several requests, answers again, and the first is paused",
       [](FakeMprisPlayer&, FakeMprisPlayer& other) { other.freeze(); }, 4,
       [](FakeMprisPlayer& first, FakeMprisPlayer& other) {
         other.thaw();
         first.setPlaybackStatus(Value{"Paused"});
       }},
      {"the other answers every read in 0.45 s",
       [](FakeMprisPlayer&, FakeMprisPlayer& other) { other.setReplyDelay(std::chrono::milliseconds(450)); }, 2,
       nullptr},
  };
  const Track alpha{"Alpha", "", true};
  const Track gamma{"Gamma", "", true};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string prefix = "case" + std::to_string(i) + "-";
    auto first = player({prefix + "a-first", {{"xesam:title", Value{alpha.title}}}, {}, Value{"Playing"}});
    auto other = player({prefix + "b-other", {{"xesam:title", Value{gamma.title}}}, {}, Value{"Paused"}});
    ASSERT_TRUE(first && other);
    MprisBridge bridge(clock);
    // Between requests, what the players were asked has been answered (a frozen one reads nothing).
    const auto request = [&] {
      const auto answer = ask(bridge);
      clock.advance(std::chrono::seconds(2));
      for (FakeMprisPlayer* p : {first.get(), other.get()}) {
        EXPECT_TRUE(testing::waitUntil([p] { return p->readsAnswered() == p->readsReceived(); },
                                       std::chrono::milliseconds(5000)));
      }
      return answer;
    };
    ASSERT_EQ(request(), alpha);
    c.meanwhile(*first, *other);
    for (int n = 0; n < c.requestsMeanwhile; ++n) (void)request();
    if (c.beforeGamma) c.beforeGamma(*first, *other);
    other->setPlaybackStatus(Value{"Playing"});

    std::vector<std::optional<Track>> answers;
    for (int n = 0; n < 3 && (answers.empty() || answers.back() != gamma); ++n) answers.push_back(request());
    EXPECT_EQ(answers.back(), gamma) << "answered " << ::testing::PrintToString(answers);
    EXPECT_EQ(request(), gamma) << "and then";
    first->thaw();
  }
}

// A player that stops reading the bus (a stopped process) holds one call, however many requests
// pass, and the moment it reads again it is heard: no request leaves it out.
TEST_F(MprisBridgeTest, AFrozenPlayerHoldsOneCallAndIsHeardOnceItAnswers) {
  auto frozen = player({"a-frozen", {{"xesam:title", Value{"Paused Tab"}}}, {}, Value{"Paused"}});
  auto live = player({"b-live", {{"xesam:title", Value{"Real Song Playing"}}}, {}, Value{"Playing"}});
  MprisBridge bridge(clock);
  ASSERT_EQ(ask(bridge), (Track{"Real Song Playing", "", true}));
  ASSERT_TRUE(testing::waitUntil([&] { return frozen->readsAnswered() == frozen->readsReceived(); },
                                 std::chrono::milliseconds(5000)));
  const int reads = frozen->readsReceived();

  frozen->freeze();
  for (int request = 0; request < 10; ++request) {
    EXPECT_EQ(ask(bridge), (Track{"Real Song Playing", "", true}));
    clock.advance(std::chrono::seconds(2));
  }
  frozen->setPlaybackStatus(Value{"Playing"});
  frozen->thaw();
  ASSERT_TRUE(testing::waitUntil(
      [&] { return frozen->readsReceived() > reads && frozen->readsAnswered() == frozen->readsReceived(); },
      std::chrono::milliseconds(5000)));
  EXPECT_EQ(frozen->readsReceived(), reads + 1) << "calls piled up while it was stopped";
  EXPECT_EQ(ask(bridge), (Track{"Paused Tab", "", true})) << "it started playing last";
}

// A paused player's track is read again when the player announces a change, as players do.
TEST_F(MprisBridgeTest, APausedPlayerThatAnnouncesANewTrackIsReadAgain) {
  auto paused = player({"paused", {{"xesam:title", Value{"Old Video"}}}, {}, Value{"Paused"}});
  MprisBridge bridge(clock);
  ASSERT_EQ(ask(bridge), (Track{"Old Video", "", false}));
  paused->setMetadata({{"xesam:title", Value{"Next Video"}}}, true);
  ASSERT_TRUE(testing::waitUntil([&] { return paused->signalsSent() == 1; }, std::chrono::milliseconds(5000)));
  EXPECT_EQ(ask(bridge), (Track{"Next Video", "", false}));
}

// A player that announces changes in a flood (thousands a second) is read once per request, and
// the request still answers within its budget.
TEST_F(MprisBridgeTest, AFloodOfAnnouncementsCostsOneReadPerRequest) {
  auto flooding = player({"a-flooding", {{"xesam:title", Value{"Tab Video"}}}, {}, Value{"Paused"}});
  auto playing = player({"b-playing", {{"xesam:title", Value{"Real Song Playing"}}}, {}, Value{"Playing"}});
  MprisBridge bridge(clock);
  ASSERT_EQ(ask(bridge), (Track{"Real Song Playing", "", true}));
  for (int request = 0; request < 3; ++request) {
    const int reads = flooding->readsReceived();
    const int signals = flooding->signalsSent();
    for (int change = 0; change < 5000; ++change) flooding->setMetadata({{"xesam:title", Value{"Tab Video"}}}, true);
    ASSERT_TRUE(testing::waitUntil([&] { return flooding->signalsSent() == signals + 5000; },
                                   std::chrono::milliseconds(10000)));
    EXPECT_EQ(ask(bridge), (Track{"Real Song Playing", "", true}));
    ASSERT_TRUE(testing::waitUntil([&] { return flooding->readsAnswered() == flooding->readsReceived(); },
                                   std::chrono::milliseconds(5000)));
    EXPECT_LE(flooding->readsReceived() - reads, 2) << "status and Metadata, once";
  }
}

// Many paused players (browser tabs) that each carry large Metadata never hide the playing one.
TEST_F(MprisBridgeTest, LargeMetadataOfManyPausedPlayersDoesNotHideThePlayingOne) {
  const std::string large(300'000, 'c');
  std::vector<std::unique_ptr<FakeMprisPlayer>> tabs;
  for (int tab = 0; tab < 150; ++tab) {
    tabs.push_back(player({"tab" + std::to_string(100 + tab),
                           {{"xesam:title", Value{"Tab Video"}}, {"xesam:comment", Value{large}}}, {},
                           Value{"Paused"}}));
    ASSERT_TRUE(tabs.back());
  }
  auto playing = player({"zz-playing", {{"xesam:title", Value{"Real Song Playing"}}}, {}, Value{"Playing"}});
  runtime::EventLoop loop;
  const runtime::SystemClock systemClock;
  NowPlayingBridge bridge(loop, std::make_unique<MprisBridge>(systemClock));
  int found = 0;
  constexpr int kLooks = 10;
  for (int look = 0; look < kLooks; ++look) {
    std::optional<std::optional<Track>> answer;
    bridge.fetch([&](std::optional<Track> track) { answer = std::move(track); });
    ASSERT_TRUE(loop.runUntil([&] { return answer.has_value(); }, std::chrono::seconds(5)));
    if (*answer == Track{"Real Song Playing", "", true}) ++found;
  }
  EXPECT_GE(found, kLooks - 1) << "the playing player was found in " << found << " of " << kLooks << " looks";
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
