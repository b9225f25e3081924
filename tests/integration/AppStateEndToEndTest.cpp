// The application state on real services: a real player (or a scriptable one) on a private
// session bus, the cloud stand-in, a private JACK server with jack_midi_dump listening, a private
// PulseAudio server, SQLite and the settings file in temporary XDG folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "HeadlessAppState.h"
#include "midi/MIDIController.h"
#include "models/SongIdentityNormalizer.h"
#include "support/CloudStandIn.h"
#include "support/DBusSession.h"
#include "support/FakeMprisPlayer.h"
#include "support/JackMidiDump.h"
#include "support/JackServer.h"
#include "support/MpvPlayer.h"
#include "support/PulseServer.h"
#include "support/ScopedEnvironment.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"

namespace kadenzo {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using testing::FakeMprisPlayer;

// The JACK port of our virtual MIDI source.
std::string ourPort() { return std::string(MIDIController::kClientName) + ":Kadenzo"; }

// A Root control change (CC 20 on the first channel).
bool isRoot(const Bytes& m) { return m.size() == 3 && m[0] == 0xB0 && m[1] == 20; }

// The last Root control change the receiver got; none: empty.
Bytes lastRootMessage(const testing::JackMidiDump& dump) {
  const auto messages = dump.messages();
  const auto it = std::find_if(messages.rbegin(), messages.rend(), isRoot);
  return it == messages.rend() ? Bytes{} : *it;
}

class AppStateEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    bus = testing::DBusSession::start(&error);
    ASSERT_TRUE(bus) << error;
    bus->exportAddress();
    jack = testing::JackServer::start(&error);
    ASSERT_TRUE(jack) << error;
    jack->exportName();
    pulse = testing::PulseServer::start(&error);
    ASSERT_TRUE(pulse) << error;
    pulseClient = std::make_unique<testing::PulseClientEnvironment>(pulse->address(), folder.path() / "pulse");

    cloud = testing::CloudStandIn::start(&error);
    ASSERT_TRUE(cloud) << error;
    cloud->setItems({testing::CloudStandIn::songItem("rec1", "远方的灯", "林小雨", "E", "Major"),
                     testing::CloudStandIn::songItem("rec2", "别的歌", "张三", "C", "Minor")});

    ASSERT_TRUE(testing::makeTaggedTrack(folder.path() / "song.ogg", "远方的灯 (伴奏)", "林小雨 / 王五", &error))
        << error;
  }

  // Runs the loop until `done` holds (bounded), with what the services said on failure.
  void runUntil(const std::function<bool()>& done, const std::string& what,
                std::chrono::seconds timeout = 30s) {
    ASSERT_TRUE(app->loop().runUntil(done, timeout)) << what << "\nlog:\n" << logText() << "\njackd:\n"
                                                     << jack->logText();
  }
  std::string logText() const {
    std::string out;
    for (const auto& line : *app->state().midiLog) out += line + "\n";
    return out;
  }

  // No window titles: only the player speaks.
  testing::ScopedEnvironment noDisplay{"DISPLAY", std::nullopt};
  testing::ScopedEnvironment noWayland{"WAYLAND_DISPLAY", std::nullopt};
  testing::TempDir folder{"kadenzo-e2e"};
  std::unique_ptr<testing::DBusSession> bus;
  std::unique_ptr<testing::JackServer> jack;
  std::unique_ptr<testing::PulseServer> pulse;
  std::unique_ptr<testing::PulseClientEnvironment> pulseClient;
  std::unique_ptr<testing::CloudStandIn> cloud;
  std::unique_ptr<testing::HeadlessAppState> app;
};

TEST_F(AppStateEndToEndTest, APlayedSongIsDecidedFromTheCloudSentOverJackAndCorrectedByHand) {
  app = std::make_unique<testing::HeadlessAppState>(folder.path(), cloud->baseUrl());
  app->settings().setFeishuOverrides(FeishuConfig{cloud->options().appID, cloud->options().appSecret,
                                                  cloud->baseLink(), "", true});
  AppState& state = app->createState();

  // The launch sync mirrors the cloud table.
  state.bootstrap();
  runUntil([&] { return state.syncState->lastSyncAt && state.syncState->cachedCount == 2; }, "the launch sync");
  EXPECT_EQ(state.syncState->lastError, std::nullopt);
  // JACK answers the start on a thread of its own, which may come after the sync.
  runUntil([&] { return *state.status == SyncStatus::synced; }, "the MIDI port");
  app->loop().runFor(300ms);  // the repeats of the launch's key leave before anyone listens

  // A DAW-side receiver listens to our virtual source (what bootstrap sent before went unheard);
  // it gets the current key (nothing decided yet: A minor) and the intensity (65 %) when it connects.
  std::string error;
  auto dump = testing::JackMidiDump::connectedTo(*jack, ourPort(), "dump-" + jack->name(), &error);
  ASSERT_TRUE(dump) << error;
  const std::vector<Bytes> onConnect = {
      {0xB0, 20, 104}, {0xB0, 22, 127}, {0xB0, 24, 83}, {0xB0, 20, 104}, {0xB0, 22, 127}};
  runUntil([&] { return dump->messages().size() >= onConnect.size(); },
           "the key at the new receiver\n" + dump->logText());
  app->loop().runFor(300ms);
  EXPECT_EQ(dump->messages(), onConnect);

  // The player plays the song; its key comes from the cloud tier.
  auto mpv = testing::MpvPlayer::start(*bus, folder.path(), folder.path() / "song.ogg", &error);
  ASSERT_TRUE(mpv) << error;
  ASSERT_TRUE(mpv->waitForTitle("远方的灯 (伴奏)")) << mpv->logText();
  runUntil([&] { return state.keySource.get() == KeySource::cloud; }, "a cloud decision");
  ASSERT_TRUE(state.song.get());
  EXPECT_EQ(state.song->value().title, "远方的灯");
  EXPECT_EQ(state.song->value().artist, "林小雨");
  EXPECT_EQ(*state.currentKey, (KeySignature{PitchClass::E, KeyMode::major}));
  EXPECT_EQ(*state.decisionDetail, "云端精准匹配 · 远方的灯 - 林小雨");

  // E major: Root 46 on CC 20, Scale 64 on CC 22, channel 1, each twice.
  std::vector<Bytes> expected = onConnect;
  for (const Bytes& b : std::vector<Bytes>{{0xB0, 20, 46}, {0xB0, 22, 64}, {0xB0, 20, 46}, {0xB0, 22, 64}}) {
    expected.push_back(b);
  }
  runUntil([&] { return dump->messages().size() >= expected.size(); },
           "the cloud key at the receiver\n" + dump->logText());
  app->loop().runFor(300ms);
  EXPECT_EQ(dump->messages(), expected);

  // A correction by hand is stored for the song and sent.
  state.manuallyCorrect(KeySignature{PitchClass::FSharp, KeyMode::minor});
  ASSERT_EQ(state.manualRecords->size(), 1u);
  EXPECT_EQ(state.manualRecords->front().key, (KeySignature{PitchClass::FSharp, KeyMode::minor}));
  EXPECT_EQ(state.manualRecords->front().title, "远方的灯");
  for (const Bytes& b : std::vector<Bytes>{{0xB0, 20, 69}, {0xB0, 22, 127}, {0xB0, 20, 69}, {0xB0, 22, 127}}) {
    expected.push_back(b);
  }
  runUntil([&] { return dump->messages().size() >= expected.size(); },
           "the corrected key at the receiver\n" + dump->logText());
  app->loop().runFor(300ms);
  EXPECT_EQ(dump->messages(), expected);

  // The player stops: no song, the key stays, nothing more is sent (a heartbeat included).
  ASSERT_TRUE(mpv->control({"stop"}, &error)) << error;
  runUntil([&] { return !state.song->has_value(); }, "the player's stop");
  app->loop().runFor(2500ms);
  EXPECT_EQ(*state.currentKey, (KeySignature{PitchClass::FSharp, KeyMode::minor}));
  EXPECT_EQ(state.keySource.get(), KeySource::manual);
  EXPECT_EQ(*state.status, SyncStatus::synced);
  EXPECT_EQ(dump->messages(), expected);
  EXPECT_EQ(state.lastMessage.get(), std::nullopt) << "no capture or cloud trouble on the way";

  // Shutting down silences every channel before the source goes.
  state.shutdown();
  runUntil([&] { return dump->messages().size() >= expected.size() + 16; }, "all notes off\n" + dump->logText());
  EXPECT_EQ(dump->messages().back(), (Bytes{0xBF, 123, 0}));
}

// A player playing a song the singer keyed by hand is busy for a while (a browser or a player whose
// main loop is held up), missing polls. It has no news, not no song: the song stays shown, no other
// player's song and no analysis of what plays takes over, and no other Root goes out. The watch
// ends once the player was heard again after its stall and a poll after that has been taken in,
// when the stall can no longer cost the song.
struct StallPlayer {
  const char* busName;
  SongIdentity song;
  const char* playbackStatus;
  KeySignature manualKey;
};
struct StallCase {
  const char* name;
  std::vector<StallPlayer> players;  // the first one plays and stalls
  std::chrono::milliseconds sincePoll;  // from a poll of the player to its stall
  std::chrono::milliseconds stall;
  std::vector<std::uint8_t> root;     // the Root control change of the playing song's key
  bool analysisPlays;  // music in another key (F major) plays, which the analysis would send had the song gone
};

void PrintTo(const StallCase& stall, std::ostream* out) { *out << stall.name; }

class PlayerStallEndToEndTest : public AppStateEndToEndTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(PlayerStallEndToEndTest, TheBusyPlayersSongAndManualKeyStay) {
  const StallCase& c = GetParam();
  app = std::make_unique<testing::HeadlessAppState>(folder.path(), cloud->baseUrl());
  for (const StallPlayer& p : c.players) {
    ASSERT_EQ(app->database().saveManual(p.song, p.manualKey).error, std::nullopt);
  }
  AppState& state = app->createState();
  state.bootstrap();
  app->loop().runFor(300ms);  // the repeats of the launch's key leave before anyone listens

  std::string error;
  auto dump = testing::JackMidiDump::connectedTo(*jack, ourPort(), "dump-" + jack->name(), &error);
  ASSERT_TRUE(dump) << error;

  std::unique_ptr<testing::ServiceProcess> audio;
  if (c.analysisPlays) {
    const auto piece = testing::renderCorpusPiece("mma__aria_barb", 30, &error);
    ASSERT_TRUE(piece) << error;
    testing::ServiceProcess::Options play;
    play.argv = {"paplay", "--device=" + std::string(testing::PulseServer::kSinkName), piece->string()};
    play.environment = pulse->clientEnvironment();
    play.logFile = folder.path() / "paplay.log";
    audio = testing::ServiceProcess::start(play, &error);
    ASSERT_TRUE(audio) << error;
  }
  using Value = FakeMprisPlayer::Value;
  std::vector<std::unique_ptr<FakeMprisPlayer>> players;
  for (const StallPlayer& p : c.players) {
    players.push_back(FakeMprisPlayer::start(
        bus->address(),
        {p.busName, {{"xesam:title", Value{p.song.title}}, {"xesam:artist", Value{p.song.artist}}}, {},
         Value{p.playbackStatus}},
        &error));
    ASSERT_TRUE(players.back()) << error;
  }
  FakeMprisPlayer& busy = *players.front();
  const std::string shownTitle = SongIdentityNormalizer::cleanTitle(c.players.front().song.title);
  const auto showsPlayingSong = [&] { return state.song->has_value() && state.song->value().title == shownTitle; };
  runUntil([&] { return showsPlayingSong() && state.keySource.get() == KeySource::manual; }, "the playing song's key");
  const Bytes root(c.root.begin(), c.root.end());
  const auto lastRoot = [&] { return lastRootMessage(*dump); };
  // The receiver got the launch's key when it connected (and that key's repeats may still follow
  // the song's key); then the manual key settles.
  runUntil([&] { return lastRoot() == root; }, "the manual key at the receiver\n" + dump->logText());

  const int reads = busy.readsReceived();
  runUntil([&] { return busy.readsReceived() > reads; }, "a poll of the player");
  app->loop().runFor(c.sincePoll);
  ASSERT_EQ(lastRoot(), root) << dump->logText();
  const std::size_t beforeStall = dump->messages().size();
  const int answered = busy.readsAnswered();
  busy.stall(c.stall);

  // Heard again: the read the stall held, the Metadata read of the poll that took it in, and the
  // next poll's read, which starts only once the monitor has that poll's answer.
  std::optional<std::string> shownInstead;
  const bool heardAgain = app->loop().runUntil(
      [&] {
        if (!shownInstead && !showsPlayingSong()) {
          shownInstead = state.song->has_value() ? state.song->value().title : "(no song)";
        }
        return busy.readsAnswered() >= answered + 3;
      },
      c.stall + 30s);
  EXPECT_TRUE(heardAgain) << "the player was not heard again after its stall";
  EXPECT_EQ(shownInstead, std::nullopt) << "the song went while its player was busy\n" << logText();
  EXPECT_EQ(state.keySource.get(), KeySource::manual);
  EXPECT_EQ(*state.currentKey, c.players.front().manualKey);
  const auto messages = dump->messages();
  for (std::size_t i = beforeStall; i < messages.size(); ++i) {
    if (isRoot(messages[i])) {
      EXPECT_EQ(messages[i], root) << "another Root went out\n" << dump->logText();
    }
  }
  state.shutdown();
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, PlayerStallEndToEndTest,
    ::testing::Values(
        // Busy for 2.3 s, so it misses a poll, while what plays is clearly in F major. D major:
        // Root 23 on CC 20.
        StallCase{"APlayerThatAnswersLateOnceKeepsItsSongAndItsManualKey",
                  {{"slow", {"夜航", "周小北", std::nullopt, std::nullopt}, "Playing",
                    KeySignature{PitchClass::D, KeyMode::major}}},
                  1000ms, 2300ms, {0xB0, 20, 23}, true},
        // Busy for 7 s, several polls, beside a player paused on another keyed song (E major). B
        // major: Root 127 on CC 20.
        StallCase{"APausedPlayerNeverTakesOverWhileThePlayingOneIsBusy",
                  {{"b-playing", {"Manual Song One", "Mira Lane", std::nullopt, std::nullopt}, "Playing",
                    KeySignature{PitchClass::B, KeyMode::major}},
                   {"a-paused", {"Paused Song", "Other Artist", std::nullopt, std::nullopt}, "Paused",
                    KeySignature{PitchClass::E, KeyMode::major}}},
                  200ms, 7000ms, {0xB0, 20, 127}, false}),
    [](const ::testing::TestParamInfo<StallCase>& stall) { return std::string(stall.param.name); });

// Two songs the singer keyed by hand: Alpha (D major) plays on a player whose name sorts first, Zeta
// (B major) waits paused on one that sorts after it. The first player goes quiet in one of the ways
// below, then Zeta starts playing: Zeta's player started last, so Zeta's key goes out.
struct TakeOverCase {
  const char* name;
  void (*meanwhile)(FakeMprisPlayer& first);
};

void PrintTo(const TakeOverCase& takeOver, std::ostream* out) { *out << takeOver.name; }

class PlayerTakeOverEndToEndTest : public AppStateEndToEndTest,
                                   public ::testing::WithParamInterface<TakeOverCase> {};

TEST_P(PlayerTakeOverEndToEndTest, TheSongOfThePlayerThatStartedLastIsKeyed) {
  app = std::make_unique<testing::HeadlessAppState>(folder.path(), cloud->baseUrl());
  const SongIdentity alpha{"Alpha Song", "Mira Lane", std::nullopt, std::nullopt};
  const SongIdentity zeta{"Zeta Song", "Kai", std::nullopt, std::nullopt};
  ASSERT_EQ(app->database().saveManual(alpha, KeySignature{PitchClass::D, KeyMode::major}).error, std::nullopt);
  ASSERT_EQ(app->database().saveManual(zeta, KeySignature{PitchClass::B, KeyMode::major}).error, std::nullopt);
  AppState& state = app->createState();
  state.bootstrap();
  app->loop().runFor(300ms);  // the repeats of the launch's key leave before anyone listens

  std::string error;
  auto dump = testing::JackMidiDump::connectedTo(*jack, ourPort(), "dump-" + jack->name(), &error);
  ASSERT_TRUE(dump) << error;

  using Value = FakeMprisPlayer::Value;
  auto first = FakeMprisPlayer::start(
      bus->address(),
      {"a-first", {{"xesam:title", Value{alpha.title}}, {"xesam:artist", Value{alpha.artist}}}, {}, Value{"Playing"}},
      &error);
  ASSERT_TRUE(first) << error;
  auto other = FakeMprisPlayer::start(
      bus->address(),
      {"b-other", {{"xesam:title", Value{zeta.title}}, {"xesam:artist", Value{zeta.artist}}}, {}, Value{"Paused"}},
      &error);
  ASSERT_TRUE(other) << error;
  const auto shows = [&](const SongIdentity& song) {
    return state.song->has_value() &&
           state.song->value().title == SongIdentityNormalizer::cleanTitle(song.title);
  };
  const auto lastRoot = [&] { return lastRootMessage(*dump); };
  // D major: Root 23 on CC 20; B major: Root 127.
  runUntil([&] { return shows(alpha) && lastRoot() == Bytes{0xB0, 20, 23}; },
           "Alpha's key at the receiver\n" + dump->logText());

  GetParam().meanwhile(*first);
  const int reads = other->readsReceived();
  runUntil([&] { return other->readsReceived() > reads; }, "a poll after the first player went quiet");
  other->setPlaybackStatus(Value{"Playing"});
  runUntil([&] { return shows(zeta) && lastRoot() == Bytes{0xB0, 20, 127}; },
           "Zeta's key at the receiver\n" + dump->logText() + "\nlog:\n" + logText(), 20s);
  EXPECT_EQ(state.keySource.get(), KeySource::manual);
  state.shutdown();
  first->thaw();
}

INSTANTIATE_TEST_SUITE_P(
    TakeOvers, PlayerTakeOverEndToEndTest,
    ::testing::Values(
        TakeOverCase{"PausedAndAnsweringEveryReadInHalfASecond",
                     [](FakeMprisPlayer& first) {
                       first.setReplyDelay(500ms);
                       first.setPlaybackStatus(FakeMprisPlayer::Value{"Paused"});
                     }},
        TakeOverCase{"StoppedAsAFrozenProcess", [](FakeMprisPlayer& first) { first.freeze(); }}),
    [](const ::testing::TestParamInfo<TakeOverCase>& takeOver) { return std::string(takeOver.param.name); });

}  // namespace
}  // namespace kadenzo
