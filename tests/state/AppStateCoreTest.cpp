// Construction, bootstrap, the published properties and their observers, the timers, the event
// log and shutdown.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "AppStateFixture.h"
#include "models/SongIdentityNormalizer.h"

namespace kadenzo {
namespace {

using namespace std::chrono_literals;
using testing::Cc;

const std::string kReadyLine = "Kadenzo 就绪：三级基调决策 + 宏控制 CC（Root #20 / Scale #22，通道 1";

class AppStateCoreTest : public testing::AppStateFixture {};

// Everything is stored before make(), since the constructor reads the settings once into the
// published properties. The checks below show that creating the state has no outside effect:
// sources, detector, polling and timers wait for bootstrap.
TEST_F(AppStateCoreTest, ConstructionReadsTheSettingsAndStartsNothing) {
  backend.setValue(SettingsKeys::intensity, SettingsValue{140.0});  // stored by hand, beyond 100
  backend.setValue(SettingsKeys::opacity, SettingsValue{0.2});
  backend.setValue(SettingsKeys::detectionMode, SettingsValue{std::string("liveAI")});
  settings.setFloatingVisible(false);
  settings.setBroadcastAllChannels(true);
  StabilizerConfig stabilizer;
  stabilizer.windowSeconds = 7;
  settings.setStabilizerConfig(stabilizer);
  db.upsertCloud({CloudSong{"rec1", "远方的灯", "林小雨", {PitchClass::E, KeyMode::major}, "",
                            SongIdentityNormalizer::key("远方的灯", "林小雨")}});
  // Taken after the setters above, so that only writes of the constructor itself would show.
  const auto writesBefore = backend.writes.size();

  AppState& s = make();

  EXPECT_EQ(backend.writes.size(), writesBefore) << "construction stores nothing";
  EXPECT_EQ(*s.intensity, 140.0) << "read without clamping";
  EXPECT_EQ(*s.opacity, 0.35) << "clamped when read";
  EXPECT_EQ(*s.detectionMode, DetectionMode::liveAI);
  EXPECT_FALSE(*s.isFloatingVisible);
  EXPECT_TRUE(*s.isAlwaysOnTop);
  EXPECT_TRUE(*s.broadcastAllChannels);
  EXPECT_FALSE(*s.demoMode);
  EXPECT_EQ(*s.stabilizerConfig, stabilizer);
  EXPECT_EQ(s.feishuConfig->link, builtinTexts().link) << "the effective configuration";
  EXPECT_EQ(s.syncState->cachedCount, 1) << "a stored count of 0 shows the mirror's rows";
  EXPECT_EQ(*s.currentKey, (KeySignature{PitchClass::A, KeyMode::minor}));
  EXPECT_EQ(*s.status, SyncStatus::detecting);
  EXPECT_EQ(*s.mediaSourceLabel, "未启动");
  EXPECT_TRUE(s.midiLog->empty());

  EXPECT_TRUE(midi->calls.empty()) << "no MIDI source yet";
  EXPECT_TRUE(detectors.empty()) << "no detector yet";
  EXPECT_EQ(nowPlaying->fetchCount(), 0);
  EXPECT_EQ(windows->applied, 0);
  EXPECT_EQ(mainQueue.pendingCount(), 0u) << "no timer";
}

// Follows the start in two stages: what bootstrap has done when it returns, and what reaches the
// state in the main queue's next turn.
TEST_F(AppStateCoreTest, BootstrapSendsAMinorForcedAndEndsSynced) {
  AppState& s = make();
  s.bootstrap();
  EXPECT_EQ(*s.status, SyncStatus::synced) << "before any song is known";
  EXPECT_EQ(*s.mediaSourceLabel, "MPRIS");
  EXPECT_EQ(*s.decisionLog, KeyDecisionEngine::kInitialDecisionLog) << "the engine's first snapshot is published";
  EXPECT_EQ(nowPlaying->fetchCount(), 1) << "the monitor polls at once";
  mainQueue.runPending();

  // Root and Scale go out, then the intensity, round(127 × 0.65) = 83, and the key's repeat comes
  // last because it is delayed.
  EXPECT_EQ(takeSentWithRepeats(),
            (std::vector<Cc>{{1, 20, 104}, {1, 22, 127}, {1, 24, 83}, {1, 20, 104}, {1, 22, 127}}))
      << "A minor forced with its repeats, and the intensity (65 %)";
  EXPECT_EQ(*s.status, SyncStatus::synced);
  // The source's creation line arrives one turn later, above the ready line.
  EXPECT_EQ(logMessages(), (std::vector<std::string>{"虚拟 MIDI 源已创建：Kadenzo",
                                                     "宏控制 → A Minor：Root CC#20=104 / Scale CC#22=127",
                                                     kReadyLine}));
  // The log is newest first, so back() is the first line written.
  EXPECT_EQ(s.midiLog->back(), "[20:00:00] " + kReadyLine) << "local time of the log call";
  EXPECT_EQ(detector().state(), DetectorState::running);
  EXPECT_EQ(detector().mode(), DetectionMode::player);
  EXPECT_EQ(captures.sources(), std::vector<CaptureSource>{CaptureSource::systemAudio});
  EXPECT_TRUE(transport.requests().empty()) << "no cloud request without autoSyncOnLaunch";
}

TEST_F(AppStateCoreTest, BootstrapFollowsTheBroadcastSettingAndTheNowPlayingService) {
  settings.setBroadcastAllChannels(true);
  // Booting with false gives the label of the window-title fallback in place of MPRIS.
  AppState& s = boot(false);

  EXPECT_EQ(logMessages().back(), "Kadenzo 就绪：三级基调决策 + 宏控制 CC（Root #20 / Scale #22，通道 1–16 广播");
  EXPECT_EQ(*s.mediaSourceLabel, "降级（窗口标题）");
  const auto sent = takeSent();
  // 3 controllers × 16 channels = 48, before any repeat is due.
  ASSERT_EQ(sent.size(), 48u) << "Root, Scale and intensity on all 16 channels";
  // One controller goes to all channels before the next one starts, so the first 16 messages are
  // Root on channels 1 to 16.
  for (int channel = 1; channel <= 16; ++channel) {
    EXPECT_EQ(sent[static_cast<std::size_t>(channel - 1)], (Cc{channel, 20, 104}));
  }
}

// The source reports its failure through the main queue, so the ready line is written first and
// the error ends up above it. Code that needs to know whether MIDI works must wait for that turn,
// not for the return of bootstrap.
TEST_F(AppStateCoreTest, AFailedSourceStartIsLoggedAfterTheReadyLineAndEndsInMidiError) {
  AppState& s = make();
  // The third argument is a hint for the user, which the log line appends after the status code.
  midi->failNextClient = MidiStatus::failure(17, "jack_client_open", "请先启动 JACK");
  s.bootstrap();
  EXPECT_EQ(logMessages(), std::vector<std::string>{kReadyLine}) << "the failure is not there yet";
  mainQueue.runPending();

  EXPECT_EQ(logMessages(), (std::vector<std::string>{"⚠️ jack_client_open 失败: 17；请先启动 JACK", kReadyLine}));
  EXPECT_EQ(*s.status, SyncStatus::midiError);
  EXPECT_TRUE(takeSentWithRepeats().empty()) << "neither key nor intensity is attempted";
  EXPECT_EQ(detector().state(), DetectorState::running) << "detection goes on";
}

TEST_F(AppStateCoreTest, SettingsThatCouldNotBeReadAtStartAreNamedInTheLog) {
  const std::string problem = "设置文件无法读取，已移到 /config/kadenzo/settings.json.unreadable-20260301T120000Z 保留，"
                              "当前使用默认设置：内容不是有效的设置";
  // Has to be in place before boot(), as the problem is reported while starting.
  backend.loadProblemText = problem;
  boot();
  EXPECT_TRUE(logHas("⚠️ " + problem));
}

TEST_F(AppStateCoreTest, TheLogKeeps160LinesNewestFirstWithTheLocalTimeOfEachCall) {
  AppState& s = boot();
  // Empties the lines of the start, so that the count below begins at 0.
  s.midiLog = {};  // the overview's "清空"
  for (int i = 1; i <= 161; ++i) s.log("line " + std::to_string(i));

  ASSERT_EQ(s.midiLog->size(), 160u);
  EXPECT_EQ(s.midiLog->front(), "[20:00:00] line 161");
  EXPECT_EQ(s.midiLog->back(), "[20:00:00] line 2") << "the oldest line went";

  // 20:00:00 + 3:59:59 = 23:59:59, the last second before the time would wrap to a new day.
  clock.advance(3h + 59min + 59s);
  s.log("⚠️ late");
  EXPECT_EQ(s.midiLog->front(), "[23:59:59] ⚠️ late");
  EXPECT_EQ(s.midiLog->size(), 160u);
}

// An assignment has three steps: subscribers are told the new value, the property takes it, and
// then the state's own observer stores it. A subscriber that reads the property or the settings
// therefore still gets the old value and must use its argument.
TEST_F(AppStateCoreTest, PublishedPropertiesNotifyBeforeEveryAssignmentAndObserversRunAfter) {
  AppState& s = boot();
  struct Seen {
    double newValue;
    double publishedThen;
    double storedThen;
  };
  std::vector<Seen> seen;
  int objectChanges = 0;
  // Records both old values at the moment of the call, which shows the order of the three steps.
  const auto token = s.intensity.subscribe(
      [&](const double& v) { seen.push_back({v, *s.intensity, settings.intensity()}); });
  const auto objectToken = s.objectWillChange.subscribe([&] { ++objectChanges; });

  s.intensity = 40;
  // Equal values are not filtered out, so a subscriber that does costly work has to compare for
  // itself.
  s.intensity = 40;  // unchanged: still told
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].newValue, 40);
  EXPECT_EQ(seen[0].publishedThen, 65) << "told before the assignment";
  EXPECT_EQ(seen[0].storedThen, 65) << "the observer runs after it";
  EXPECT_EQ(seen[1].publishedThen, 40);
  EXPECT_EQ(settings.intensity(), 40);
  EXPECT_EQ(objectChanges, 2);

  // Both subscriptions are ended, so the next assignment must leave both counts at 2.
  s.intensity.unsubscribe(token);
  s.objectWillChange.unsubscribe(objectToken);
  s.intensity = 30;
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(objectChanges, 2);
}

TEST_F(AppStateCoreTest, SettingObserversStoreAndApplyEachSetting) {
  AppState& s = boot();
  // Held from before the demo switch, which replaces the detector; without it the old one could
  // not be checked afterwards.
  const auto engine = detectorHandle();

  // Clamping happens in the settings only: the property keeps 0.2 while 0.35 is stored. Each
  // change of opacity or of staying on top applies the window settings once.
  s.opacity = 0.2;
  EXPECT_EQ(*s.opacity, 0.2) << "the published value is not clamped";
  EXPECT_EQ(settings.opacity(), 0.35);
  EXPECT_EQ(windows->applied, 1);

  s.isAlwaysOnTop = false;
  EXPECT_FALSE(settings.isAlwaysOnTop());
  EXPECT_EQ(windows->applied, 2);

  s.isFloatingVisible = false;
  EXPECT_FALSE(settings.isFloatingVisible());

  // Changes the mode of the detector in use, whereas demo mode below needs another kind of
  // detector and so stops this one and creates a second.
  s.detectionMode = DetectionMode::liveAI;
  EXPECT_EQ(backend.value(SettingsKeys::detectionMode), SettingsValue{std::string("liveAI")});
  EXPECT_EQ(engine->mode(), DetectionMode::liveAI) << "the running detector switches";
  EXPECT_EQ(*s.status, SyncStatus::synced) << "a picked mode leaves the status";

  s.demoMode = true;
  EXPECT_TRUE(settings.demoMode());
  ASSERT_EQ(detectors.size(), 2u);
  EXPECT_EQ(engine->state(), DetectorState::idle) << "the old detector was stopped";
  EXPECT_NE(std::dynamic_pointer_cast<SimulatedKeyDetector>(detectorHandle()), nullptr);
  EXPECT_EQ(*s.status, SyncStatus::detecting);
}

TEST_F(AppStateCoreTest, TheDisplayTimerRepublishesTheDecisionAndTheMonitorsLabel) {
  AppState& s = boot();
  int decisionLogs = 0;
  s.decisionLog.subscribe([&](const std::string&) { ++decisionLogs; });
  play("远方的灯", "林小雨");
  // The new song publishes a decision too, so the count starts again here to leave only the
  // timer's.
  decisionLogs = 0;

  mainQueue.advance(500ms);
  EXPECT_EQ(decisionLogs, 1);
  EXPECT_EQ(*s.mediaSourceLabel, "MPRIS");
  mainQueue.advance(1s);
  // Ticks at 0.5 s, 1 s and 1.5 s after the song began make 3.
  EXPECT_EQ(decisionLogs, 3) << "every half second, changed or not";
  EXPECT_GT(s.stabilizerSnapshot->silenceRemaining, 0) << "the silence after the song change counts down";
}

TEST_F(AppStateCoreTest, ShutdownStopsTimersMonitorAndDetectorAndSilencesTheSource) {
  AppState& s = boot();
  takeSentWithRepeats();
  // The handle and the count are taken before shutdown, as the comparison needs the state from
  // before it.
  const auto engine = detectorHandle();
  const int fetches = nowPlaying->fetchCount();

  s.shutdown();
  const auto sent = takeSent();
  // Controller 123 is All Notes Off in MIDI. It goes to all 16 channels although the app was
  // sending on channel 1 alone.
  ASSERT_EQ(sent.size(), 16u);
  for (int channel = 1; channel <= 16; ++channel) {
    EXPECT_EQ(sent[static_cast<std::size_t>(channel - 1)], (Cc{channel, 123, 0}));
  }
  EXPECT_EQ(midi->liveSources, 0);
  EXPECT_EQ(engine->state(), DetectorState::idle);

  int published = 0;
  s.objectWillChange.subscribe([&] { ++published; });
  // The idle report was queued by shutdown and still changes the status in this turn. It has to
  // run before the count is reset, or it would pass for the work of a timer.
  mainQueue.runPending();  // the controller's idle report
  EXPECT_EQ(*s.status, SyncStatus::midiError);
  published = 0;
  // Far longer than the half second of the display timer, so one left running would publish many
  // times.
  mainQueue.advance(10s);
  EXPECT_EQ(published, 0) << "no timer runs any more";
  EXPECT_EQ(nowPlaying->fetchCount(), fetches) << "no more polls";
  EXPECT_TRUE(takeSent().empty());
}

}  // namespace
}  // namespace kadenzo
