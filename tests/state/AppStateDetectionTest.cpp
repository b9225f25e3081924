// The status, the detector delegate, pause and resume, detection modes, demonstration mode and
// media changes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "AppStateFixture.h"
#include "models/SongIdentityNormalizer.h"
#include "support/TestKeys.h"

namespace kadenzo {
namespace {

using namespace std::chrono_literals;
using testing::Cc;

// Runs the application state on the fixture's fakes and checks what it makes of detector reports,
// pauses, mode switches and media changes. Input comes in two ways: a test calls the detector
// delegate's methods on the state itself, or it drives the fake captures and now-playing service
// and lets the main queue carry the result. Time moves only when a test advances it, so silences,
// retries and repeated sends fall at exact points. Sent control changes are taken cumulatively,
// which is why several tests drain them before the step they measure.
class AppStateDetectionTest : public testing::AppStateFixture {
 protected:
  void estimate(KeySignature key, double confidence = 0.9) {
    state->keyDetectorDidDetect(detector(), KeyResult{key, confidence, clock.now(), KeySource::ai, "estimate"});
  }
};

TEST_F(AppStateDetectionTest, AnalysedKeysAreStabilisedAppliedAndCached) {
  AppState& s = boot();
  play("没有记录的歌", "张三");
  EXPECT_TRUE(*s.isAnalyzing);
  takeSentWithRepeats();

  // The silence lasts 6 s (the next test reads 5.0 left after 1 s), so 7 s puts the first estimate
  // clear of it.
  mainQueue.advance(7s);  // past the silence after the song change
  // Six equal estimates leave no rival key in the window, hence the 100% share below; the 90% is
  // the helper's default confidence of 0.9.
  for (int i = 0; i < 6; ++i) {
    estimate(kGMajor);
    mainQueue.advance(100ms);
  }
  EXPECT_EQ(s.keySource.get(), KeySource::ai);
  EXPECT_EQ(*s.currentKey, kGMajor);
  EXPECT_EQ(*s.decisionDetail, "AI 稳定输出｜窗口占比 100%｜置信度 90%");
  // The advances in the loop have already let the repeats out, so a plain take sees both rounds.
  // Later estimates of the same key add no further sends.
  EXPECT_EQ(takeSent(), (std::vector<Cc>{{1, 20, 81}, {1, 22, 64}, {1, 20, 81}, {1, 22, 64}}));
  ASSERT_EQ(db.allAuto().size(), 1u) << "cached for the song";
  EXPECT_EQ(db.allAuto().front().key, kGMajor);
}

// The silence after a song change runs on monotonic time: a step of the wall clock neither keeps
// the analysis tier silent until the clock catches up nor cuts the silence short.
TEST_F(AppStateDetectionTest, TheSilenceAfterASongChangeIgnoresStepsOfTheWallClock) {
  for (const auto step : {-std::chrono::hours(1), std::chrono::hours(1)}) {
    SCOPED_TRACE(step < std::chrono::hours(0) ? "the wall clock steps back" : "the wall clock steps forward");
    AppState& s = boot();
    // Both passes share one database, and the first leaves an analysed key stored for its song.
    // Another artist gives the second pass a song without a stored key.
    play("没有记录的歌", step < std::chrono::hours(0) ? "张三" : "李四");
    // Stepped after the song change, so the silence is already running when the wall clock jumps.
    clock.stepWall(step);
    mainQueue.advance(1s);
    EXPECT_DOUBLE_EQ(s.stabilizerSnapshot->silenceRemaining, 5.0);
    estimate(kGMajor);
    mainQueue.runPending();
    EXPECT_EQ(s.stabilizerSnapshot->sampleCount, 0) << "an estimate during the silence is dropped";

    // 1 s + 5 s reaches the end of the 6 s exactly; the estimates that follow count again.
    mainQueue.advance(5s);
    EXPECT_EQ(s.stabilizerSnapshot->silenceRemaining, 0);
    for (int i = 0; i < 6; ++i) {
      estimate(kGMajor);
      mainQueue.advance(100ms);
    }
    EXPECT_EQ(s.keySource.get(), KeySource::ai);
    EXPECT_EQ(*s.currentKey, kGMajor);
    // The next boot assigns its state only after building it, so without this reset the old and
    // new states would be alive together on the same fakes.
    state.reset();
  }
}

TEST_F(AppStateDetectionTest, PauseSilencesEverythingAndResumeDecidesAgainAndForcesTheKey) {
  addCloudSong("rec1", "远方的灯", "林小雨", kEMajor);
  AppState& s = boot();
  play("远方的灯", "林小雨");
  // Drains the cloud key's sends and repeats, so that anything taken during the pause was sent
  // during the pause.
  takeSentWithRepeats();
  const int fetches = nowPlaying->fetchCount();

  s.togglePause();
  EXPECT_TRUE(*s.isDetectionPaused);
  EXPECT_EQ(*s.status, SyncStatus::paused);
  EXPECT_EQ(detector().state(), DetectorState::paused);
  s.reapplyKey();
  estimate(kGMajor);
  mainQueue.advance(10s);
  EXPECT_TRUE(takeSent().empty()) << "no output, no heartbeat";
  EXPECT_EQ(*s.status, SyncStatus::paused);
  EXPECT_EQ(s.stabilizerSnapshot->sampleCount, 0) << "estimates are dropped while paused";

  // While paused the user stores a correction elsewhere; resuming decides the song again.
  db.saveManual(SongIdentity{"远方的灯", "林小雨", std::nullopt, std::nullopt}, kDMinor);
  s.togglePause();
  EXPECT_FALSE(*s.isDetectionPaused);
  EXPECT_EQ(detector().state(), DetectorState::running);
  EXPECT_EQ(nowPlaying->fetchCount(), fetches + 1) << "the monitor polls at once";
  EXPECT_EQ(*s.status, SyncStatus::synced);
  // Taken before the queue runs: resuming sends the key still held, E major (46, 64), within the
  // call, while the new decision waits for the next turn.
  EXPECT_EQ(takeSent(), (std::vector<Cc>{{1, 20, 46}, {1, 22, 64}})) << "the current key, forced";
  mainQueue.runPending();
  EXPECT_EQ(s.keySource.get(), KeySource::manual);
  EXPECT_EQ(*s.currentKey, kDMinor);
  // D minor (23, 127) goes out before E major's repeat is due. Its own repeat comes last, so the
  // receiver ends on the new key and not on the old one.
  EXPECT_EQ(takeSentWithRepeats(), (std::vector<Cc>{{1, 20, 23}, {1, 22, 127}, {1, 20, 46}, {1, 22, 64},
                                                    {1, 20, 23}, {1, 22, 127}}))
      << "the new decision, and the repeats of both in the order they were sent";
}

TEST_F(AppStateDetectionTest, CyclingTheModeStoresSwitchesAndLogsIt) {
  struct Case {
    DetectionMode from;
    DetectionMode to;
    std::string line;
  };
  for (const Case& c : {Case{DetectionMode::liveAI, DetectionMode::player, "检测模式切换为 伴奏播放器"},
                        Case{DetectionMode::player, DetectionMode::liveAI, "检测模式切换为 AI 实时输入"}}) {
    SCOPED_TRACE(c.line);
    // Stored before the boot, because the state takes its mode from the settings when it is built.
    settings.setDetectionMode(c.from);
    detectors.clear();
    AppState& s = boot();
    ASSERT_EQ(detector().mode(), c.from);

    s.cycleDetectionMode();
    EXPECT_EQ(*s.detectionMode, c.to);
    EXPECT_EQ(settings.detectionMode(), c.to);
    EXPECT_EQ(detector().mode(), c.to);
    EXPECT_EQ(*s.status, SyncStatus::detecting);
    EXPECT_EQ(logMessages().front(), c.line);
    state.reset();
  }
}

TEST_F(AppStateDetectionTest, DetectorStatesMapOntoTheStatus) {
  struct Case {
    SyncStatus before;
    DetectorState reported;
    SyncStatus after;
  };
  const std::vector<Case> cases = {
      {SyncStatus::synced, DetectorState::running, SyncStatus::synced},
      {SyncStatus::midiError, DetectorState::running, SyncStatus::detecting},  // the source itself is ready
      {SyncStatus::paused, DetectorState::running, SyncStatus::detecting},
      {SyncStatus::synced, DetectorState::paused, SyncStatus::paused},
      {SyncStatus::synced, DetectorState::failed, SyncStatus::detecting},
      {SyncStatus::synced, DetectorState::idle, SyncStatus::synced},
      {SyncStatus::paused, DetectorState::starting, SyncStatus::paused},
  };
  AppState& s = boot();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.before)) + " + " + std::string(rawValue(c.reported)));
    // Set directly, so each row starts from its own status and not from the result of the row
    // before.
    s.status = c.before;
    s.keyDetectorDidChangeState(detector(), c.reported);
    EXPECT_EQ(*s.status, c.after);
  }

  // The message reaches the status line and the log within the call, with no queue turn needed.
  s.keyDetectorDidEmitMessage(detector(), "⚠️ 无法打开输入设备");
  EXPECT_EQ(s.lastMessage.get(), "⚠️ 无法打开输入设备");
  EXPECT_EQ(logMessages().front(), "⚠️ 无法打开输入设备");
}

// The sound server goes away under the capture and comes back by itself: the line under the
// detection controls says so each time, and the status stays what the MIDI output makes it.
TEST_F(AppStateDetectionTest, ALostCaptureAndItsReturnAreShownUnderTheControls) {
  AppState& s = boot();
  const std::string lost = "系统音频流中断：Connection terminated";
  captures.latest().lose(lost);
  mainQueue.runPending();
  EXPECT_EQ(s.lastMessage.get(), lost);
  EXPECT_EQ(logMessages().front(), lost);
  EXPECT_EQ(*s.status, SyncStatus::synced);

  mainQueue.advance(KeyDetectionEngine::kFirstRetryPause);
  ASSERT_EQ(captures.records.size(), 2u);
  EXPECT_EQ(captures.sources(), (std::vector<CaptureSource>{CaptureSource::systemAudio, CaptureSource::systemAudio}))
      << "the same source again";
  // 2048 zero samples at 48 kHz are about 43 ms of silence: the recovery message needs no tone to
  // be heard.
  captures.latest().deliver(std::vector<float>(2048, 0.0f), 48000);
  mainQueue.runPending();
  EXPECT_EQ(s.lastMessage.get(), "音频捕获已恢复，继续实时分析");
  EXPECT_EQ(logMessages().front(), "音频捕获已恢复，继续实时分析");
  EXPECT_EQ(*s.status, SyncStatus::synced);
}

TEST_F(AppStateDetectionTest, ASongThatGoesAwayKeepsTheKey) {
  addCloudSong("rec1", "远方的灯", "林小雨", kEMajor);
  AppState& s = boot();

  // No stored key matches this song, so it leaves while still being analysed, and the key the
  // state started with stays.
  play("没有记录的歌", "张三");
  stopPlaying();
  EXPECT_EQ(s.song.get(), std::nullopt);
  EXPECT_FALSE(*s.isAnalyzing);
  EXPECT_EQ(*s.status, SyncStatus::detecting) << "no key source was ever decided";
  EXPECT_EQ(*s.currentKey, (KeySignature{PitchClass::A, KeyMode::minor}));

  play("远方的灯", "林小雨");
  takeSentWithRepeats();
  stopPlaying();
  EXPECT_EQ(s.song.get(), std::nullopt);
  EXPECT_EQ(*s.currentKey, kEMajor);
  EXPECT_EQ(s.keySource.get(), KeySource::cloud);
  EXPECT_EQ(*s.status, SyncStatus::synced);
  // Losing the song sends nothing, so the receiver also stays on E major.
  EXPECT_TRUE(takeSentWithRepeats().empty());
}

TEST_F(AppStateDetectionTest, TheMediaRefreshNamesTheSourceOfThePreviousPoll) {
  AppState& s = boot();
  s.refreshMedia();
  EXPECT_EQ(logMessages().front(), "已请求刷新系统媒体信息（来源：未启动）") << "the first poll has not answered";
  play("远方的灯", "林小雨");
  s.refreshMedia();
  EXPECT_EQ(logMessages().front(), "已请求刷新系统媒体信息（来源：MPRIS）");

  // Releases the first state before one is built on a now-playing service that reports itself
  // unavailable.
  state.reset();
  AppState& fallback = boot(false);
  fallback.refreshMedia();
  EXPECT_EQ(logMessages().front(), "已请求刷新系统媒体信息（来源：不可用）") << "the fall-back answered at once";
}

TEST_F(AppStateDetectionTest, DemonstrationModeTakesTheSimulatedSongAndIgnoresTheMonitor) {
  AppState& s = boot();
  s.togglePause();
  s.demoMode = true;
  EXPECT_EQ(detector().state(), DetectorState::running) << "started also while paused";
  ASSERT_TRUE(s.song.get());
  // A copy, so the comparison after the media change is against the earlier value and not the live
  // property.
  const SongIdentity demoSong = **s.song;
  EXPECT_EQ(demoSong.rawTitle, "演示曲目 (Live)");

  play("远方的灯", "林小雨");
  EXPECT_EQ(s.song.get(), demoSong) << "media changes are ignored";

  mainQueue.advance(10s);
  EXPECT_EQ(s.stabilizerSnapshot->sampleCount, 0) << "estimates stay blocked until resume";
  s.togglePause();
  // No estimate is injected here: the simulated detector produces its own as the queue advances,
  // and 8 s outlasts a full 6 s silence.
  mainQueue.advance(8s);
  EXPECT_GT(s.stabilizerSnapshot->sampleCount, 0);
}

}  // namespace
}  // namespace kadenzo
