// Decided keys and the intensity reaching the MIDI output: apply, the throttle, committing the
// mapping, renaming the source and the broadcast setting.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AppStateFixture.h"
#include "models/SongIdentityNormalizer.h"
#include "support/FileText.h"

namespace kadenzo {
namespace {

using namespace std::chrono_literals;
using testing::Cc;

class AppStateOutputTest : public testing::AppStateFixture {};

TEST_F(AppStateOutputTest, ADecidedKeyIsPublishedSentAndMarkedSynced) {
  addCloudSong("rec1", "远方的灯", "林小雨", {PitchClass::E, KeyMode::major});
  addCloudSong("rec2", "第二首歌", "张三", {PitchClass::E, KeyMode::major});
  db.saveManual(SongIdentity{"手动的歌", "李四", std::nullopt, std::nullopt}, {PitchClass::E, KeyMode::major});
  AppState& s = boot();
  takeSentWithRepeats();

  play("远方的灯", "林小雨");
  EXPECT_EQ(*s.currentKey, (KeySignature{PitchClass::E, KeyMode::major}));
  EXPECT_EQ(s.keySource.get(), KeySource::cloud);
  EXPECT_EQ(*s.confidence, 1.0);
  EXPECT_EQ(*s.decisionDetail, "云端精准匹配 · 远方的灯 - 林小雨") << "the result's own detail";
  EXPECT_EQ(*s.status, SyncStatus::synced);
  // E is step 4 of 12: round(4 × 127 / 11) = 46; Major 64.
  EXPECT_EQ(takeSentWithRepeats(), (std::vector<Cc>{{1, 20, 46}, {1, 22, 64}, {1, 20, 46}, {1, 22, 64}}));
  EXPECT_EQ(logMessages().front(), "宏控制 → E Major：Root CC#20=46 / Scale CC#22=64");

  s.status = SyncStatus::detecting;
  play("第二首歌", "张三");
  EXPECT_TRUE(takeSentWithRepeats().empty()) << "the same key again sends nothing";
  EXPECT_EQ(*s.status, SyncStatus::synced) << "but is synced again";

  play("手动的歌", "李四");
  EXPECT_EQ(s.keySource.get(), KeySource::manual);
  EXPECT_EQ(logMessages().front(), "已锁定手动基调：E Major") << "only manual results add this line";
}

TEST_F(AppStateOutputTest, WithoutAReadySourceADecisionIsPublishedButNotSent) {
  addCloudSong("rec1", "远方的灯", "林小雨", {PitchClass::E, KeyMode::major});
  AppState& s = make();
  midi->failNextSource = MidiStatus::failure(-1, "jack_port_register");
  s.bootstrap();
  mainQueue.runPending();

  play("远方的灯", "林小雨");
  EXPECT_EQ(*s.currentKey, (KeySignature{PitchClass::E, KeyMode::major}));
  EXPECT_EQ(*s.status, SyncStatus::midiError);
  EXPECT_TRUE(takeSentWithRepeats().empty());

  s.reapplyKey();
  s.sendIntensity(true);
  EXPECT_TRUE(takeSent().empty());
  EXPECT_EQ(*s.status, SyncStatus::midiError);
}

TEST_F(AppStateOutputTest, IntensityChangesWithin50msOfTheLastSendAreDropped) {
  AppState& s = boot();
  mainQueue.advance(1s);
  takeSent();

  // Ten changes within 40 ms: the first goes out, the rest are dropped, not deferred.
  for (int i = 0; i < 10; ++i) {
    if (i > 0) mainQueue.advance(std::chrono::microseconds(4444));
    s.intensity = 10.0 + i;
  }
  EXPECT_EQ(takeSent(), (std::vector<Cc>{{1, 24, 13}}));  // round(10 × 1.27)
  EXPECT_EQ(settings.intensity(), 19) << "every change is stored";

  mainQueue.advance(1s);
  EXPECT_TRUE(takeSent().empty()) << "nothing is sent later for the dropped ones";

  s.intensity = 30;
  EXPECT_EQ(takeSent(), (std::vector<Cc>{{1, 24, 38}}));
  mainQueue.advance(50ms);
  s.intensity = 40;
  EXPECT_TRUE(takeSent().empty()) << "exactly 50 ms after the last send is still too early";
  mainQueue.advance(10ms);
  s.intensity = 50;
  EXPECT_EQ(takeSent(), (std::vector<Cc>{{1, 24, 64}})) << "60 ms after the last send";

  s.intensity = 150;
  EXPECT_TRUE(takeSent().empty());
  s.sendIntensity(true);
  EXPECT_EQ(takeSent(), (std::vector<Cc>{{1, 24, 127}})) << "forced at once";
  EXPECT_EQ(*s.intensity, 150) << "the published value is not clamped";
  EXPECT_EQ(settings.intensity(), 100) << "the stored one is";
}

// The throttle thins out a burst of changes; a send of the unchanged value (at start, to a program
// that connects, after the mapping is saved) is no change, so a turn of the knob right after it
// still goes out: the first change of a burst is always sent.
TEST_F(AppStateOutputTest, AChangeRightAfterTheValueWasSentAgainIsSent) {
  struct Case {
    const char* name;
    std::function<void(AppState&)> resend;
  } cases[] = {
      {"a program connects to the source", [this](AppState&) { midi->connectListener(); }},
      {"the source is made again after it was lost",
       [this](AppState&) {
         midi->loseSource("JACK 服务已停止");
         mainQueue.runPending();
         midi->restoreSource();
       }},
      {"the mapping is saved", [](AppState& s) { s.commitMapping(); }},
  };
  const auto intensityCc = [](double percent) { return Cc{1, 24, IntensityMapping{}.ccValue(percent)}; };
  // At start: the first turn after the launch's send.
  AppState& s = boot();
  takeSent();
  mainQueue.advance(10ms);
  double percent = 54;
  s.intensity = percent;
  EXPECT_EQ(takeSent(), std::vector<Cc>{intensityCc(percent)}) << "10 ms after the start";

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mainQueue.advance(1s);
    c.resend(s);
    mainQueue.runPending();
    const auto resent = takeSent();
    ASSERT_FALSE(resent.empty());
    ASSERT_EQ(resent.back(), intensityCc(percent)) << "the value sent again";

    mainQueue.advance(10ms);
    percent += 4;
    s.intensity = percent;
    EXPECT_EQ(takeSent(), std::vector<Cc>{intensityCc(percent)}) << "10 ms after the value was sent again";
    mainQueue.advance(10ms);
    s.intensity = percent + 1;
    EXPECT_TRUE(takeSent().empty()) << "a second change within 50 ms of the first is still dropped";
    s.intensity = percent;
  }
}

// The throttle measures on monotonic time: a step of the wall clock (a correction, a resume from
// suspend) neither blocks sends until the clock catches up nor lets a burst through.
TEST_F(AppStateOutputTest, TheIntensityThrottleIgnoresStepsOfTheWallClock) {
  AppState& s = boot();
  for (const auto step : {-std::chrono::hours(1), std::chrono::hours(1)}) {
    SCOPED_TRACE(step < std::chrono::hours(0) ? "the wall clock steps back" : "the wall clock steps forward");
    mainQueue.advance(1s);
    takeSent();
    s.intensity = 10;
    ASSERT_EQ(takeSent(), (std::vector<Cc>{{1, 24, 13}}));

    clock.stepWall(step);
    mainQueue.advance(10ms);
    s.intensity = 20;
    EXPECT_TRUE(takeSent().empty()) << "10 ms after the last send";
    mainQueue.advance(50ms);
    s.intensity = 30;
    EXPECT_EQ(takeSent(), (std::vector<Cc>{{1, 24, 38}})) << "60 ms after the last send";
  }
}

TEST_F(AppStateOutputTest, CommittingTheMappingStoresItAndSendsKeyAndIntensityWithIt) {
  AppState& s = boot();
  takeSentWithRepeats();
  std::vector<bool> storedAtChange;
  s.objectWillChange.subscribe([&] { storedAtChange.push_back(settings.mapping() == *s.mapping); });

  MIDIMapping edited = *s.mapping;
  edited.macro.rootCC = 30;
  edited.macro.scaleCC = 31;
  edited.macro.channel = 2;
  edited.macro.repeatCount = 1;
  s.mapping = edited;  // the editor's working copy, before saving
  EXPECT_TRUE(takeSent().empty());
  EXPECT_NE(settings.mapping(), edited);
  storedAtChange.clear();

  s.commitMapping();
  EXPECT_EQ(settings.mapping(), edited);
  ASSERT_FALSE(storedAtChange.empty());
  EXPECT_TRUE(storedAtChange.front()) << "views are told once the mapping is stored";
  EXPECT_EQ(takeSentWithRepeats(), (std::vector<Cc>{{2, 30, 104}, {2, 31, 127}, {1, 24, 83}}));
  EXPECT_EQ(logMessages().front(), "映射已保存：Root CC#30 / Scale CC#31");
}

// Settings that did not reach the disk are never reported as stored: explicit saves say so each
// time, settings that change in bursts (a dragged slider) once per burst. Either way the new value
// keeps working for this run.
TEST_F(AppStateOutputTest, SettingsThatCannotBeStoredAreReportedOncePerBurstAndStillApply) {
  const std::string reason = "无法在 /config/kadenzo 中创建文件：Read-only file system";
  AppState& s = boot();
  takeSentWithRepeats();
  const std::size_t linesBefore = s.midiLog->size();
  backend.writeError = reason;

  MIDIMapping edited = *s.mapping;
  edited.macro.rootCC = 21;
  s.mapping = edited;
  s.commitMapping();
  EXPECT_TRUE(logHas("⚠️ 映射未能保存，本次运行内仍然生效：" + reason));
  EXPECT_FALSE(logHas("映射已保存：Root CC#21 / Scale CC#22"));
  const std::vector<Cc> sent = takeSentWithRepeats();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().number, 21) << "the new mapping is used all the same";

  // A slider dragged for five seconds, a step every 100 ms, then a mode change soon after: one line
  // for the drag, and one of its own for the mode.
  const std::size_t linesAfterSave = s.midiLog->size();
  for (int step = 0; step < 50; ++step) {
    s.intensity = 20.0 + step;
    mainQueue.advance(100ms);
  }
  s.detectionMode = DetectionMode::liveAI;
  mainQueue.advance(5s);
  const auto warnings = [&] {
    int n = 0;
    for (const auto& m : logMessages()) n += m.rfind("⚠️ 设置未能保存", 0) == 0 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(warnings(), 2) << ::testing::PrintToString(logMessages());
  EXPECT_TRUE(logHas("⚠️ 设置未能保存（强度），本次运行内仍然生效：" + reason))
      << ::testing::PrintToString(logMessages());
  EXPECT_EQ(logMessages().front(), "⚠️ 设置未能保存（检测模式），本次运行内仍然生效：" + reason);
  EXPECT_EQ(*s.intensity, 69.0);
  EXPECT_GT(s.midiLog->size(), linesAfterSave);

  // Once writes work again the burst is over; the next failure is told again.
  backend.writeError.reset();
  s.opacity = 0.8;
  mainQueue.advance(2s);
  EXPECT_EQ(warnings(), 2);
  backend.writeError = reason;
  s.isAlwaysOnTop = false;
  s.opacity = 0.7;
  mainQueue.advance(2s);
  EXPECT_EQ(warnings(), 3);
  EXPECT_EQ(logMessages().front(), "⚠️ 设置未能保存（浮窗设置），本次运行内仍然生效：" + reason);
  EXPECT_GT(linesAfterSave, linesBefore);
}

// The settings folder read-only (as a user meets it; the tests may run as root): the intensity
// dragged, then the mode picked three seconds after the drag began. Both are named, each once, and
// the file stays as it was.
class ReadOnlySettingsFolderTest : public testing::AppStateFixture {
 protected:
  ReadOnlySettingsFolderTest()
      : AppStateFixture(SettingsInFile{[](const std::filesystem::path& configFolder) {
          std::ofstream(configFolder / "settings.json") << R"({"pzk.intensity": 40.0})";
          using std::filesystem::perms;
          std::filesystem::permissions(configFolder, perms::owner_read | perms::owner_exec);
        }}) {}
};

TEST_F(ReadOnlySettingsFolderTest, EachSettingThatCannotBeStoredIsNamedAlsoWhenAnotherFailedSecondsBefore) {
  const std::filesystem::path file = settingsFolder() / "settings.json";
  const std::string stored = testing::fileText(file);
  AppState& s = boot();
  const std::size_t linesBefore = s.midiLog->size();

  for (int step = 1; step <= 10; ++step) {
    s.intensity = 40.0 + step;
    mainQueue.advance(100ms);
  }
  settings.flush();  // the file's writer has done what it would have in that second
  mainQueue.advance(2s);
  s.detectionMode = DetectionMode::liveAI;
  settings.flush();
  mainQueue.advance(2s);

  const std::string reason = "无法在 " + settingsFolder().string() + " 中创建文件：Permission denied";
  const std::vector<std::string> lines = logMessages();
  std::vector<std::string> warnings;
  for (std::size_t i = 0; i + linesBefore < lines.size(); ++i) {
    if (lines[i].rfind("⚠️ 设置未能保存", 0) == 0) warnings.push_back(lines[i]);
  }
  EXPECT_EQ(warnings, (std::vector<std::string>{"⚠️ 设置未能保存（检测模式），本次运行内仍然生效：" + reason,
                                                "⚠️ 设置未能保存（强度），本次运行内仍然生效：" + reason}));
  EXPECT_EQ(*s.intensity, 50.0);
  EXPECT_EQ(*s.detectionMode, DetectionMode::liveAI);
  EXPECT_EQ(testing::fileText(file), stored);
}

TEST_F(AppStateOutputTest, RenamingTheSourceRestartsItUnderTheNewName) {
  AppState& s = boot();
  takeSentWithRepeats();
  const auto callsBefore = midi->calls.size();
  const auto logBefore = s.midiLog->size();

  for (const char* unchanged : {"  Kadenzo  ", "", " \n\t"}) {
    SCOPED_TRACE(unchanged);
    s.updateVirtualSourceName(unchanged);
    EXPECT_EQ(midi->calls.size(), callsBefore);
    EXPECT_EQ(s.midiLog->size(), logBefore);
  }

  std::vector<SyncStatus> statuses;
  s.status.subscribe([&](const SyncStatus& v) { statuses.push_back(v); });
  s.updateVirtualSourceName("  Stage Out\n");
  EXPECT_EQ(s.mapping->virtualSourceName, "Stage Out");
  EXPECT_EQ(settings.mapping().virtualSourceName, "Stage Out");
  EXPECT_EQ(std::vector<std::string>(midi->calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), midi->calls.end()),
            (std::vector<std::string>{"disposeSource", "disposePort", "disposeClient",
                                      "createClient Kadenzo MIDI Client", "createOutputPort Kadenzo MIDI Out",
                                      "createVirtualSource Stage Out"}));
  const auto sent = takeSentWithRepeats();
  ASSERT_EQ(sent.size(), 16u + 5u);
  EXPECT_EQ(sent[0], (Cc{1, 123, 0})) << "all notes off on the old source first";
  EXPECT_EQ(std::vector<Cc>(sent.begin() + 16, sent.end()),
            (std::vector<Cc>{{1, 20, 104}, {1, 22, 127}, {1, 24, 83}, {1, 20, 104}, {1, 22, 127}}));
  EXPECT_EQ(logMessages().front(), "虚拟 MIDI 源已创建：Stage Out") << "the controller's line comes a turn later";
  EXPECT_EQ(logMessages()[1], "虚拟 MIDI 源已重建：Stage Out（请在 DAW 中重新选择该输入）");
  EXPECT_EQ(statuses, (std::vector<SyncStatus>{SyncStatus::synced, SyncStatus::midiError, SyncStatus::synced}))
      << "the stop's idle and the start's connected arrive after the rename";
}

// The MIDI output breaks before a song's key is sent. The key decided meanwhile is shown but not
// taken for sent: the status says so, nothing is logged as sent and nothing reaches the listeners.
// Once the output works again, what it missed goes out and the status is back to synced.
class AppStateOutputOutageTest;
struct OutputOutage {
  const char* name;
  // Boots the state and breaks its output.
  std::function<void(AppStateOutputOutageTest&)> bootBroken;
  // Logged as the output breaks, when the status shows the fault at once; null: the fault shows at
  // the next send.
  const char* brokenLog;
  // Runs after the song starts playing, while the output is broken; may be empty.
  std::function<void(AppStateOutputOutageTest&)> meanwhile;
  std::function<void(AppStateOutputOutageTest&)> repair;
  std::vector<Cc> sentWhenBack;
  // Logged when the output works again, beside the key sent; null: the key alone.
  const char* backLog;
};
void PrintTo(const OutputOutage& o, std::ostream* os) { *os << o.name; }

class AppStateOutputOutageTest : public AppStateOutputTest, public ::testing::WithParamInterface<OutputOutage> {
 public:
  static std::vector<OutputOutage> outages() {
    return {
        // The MIDI service goes away under the running source and comes back: key and intensity,
        // forced.
        {"SourceLost",
         [](AppStateOutputOutageTest& t) {
           t.boot();
           t.takeSentWithRepeats();
           t.midi->loseSource("JACK 服务已停止");
           t.mainQueue.runPending();
         },
         "⚠️ 虚拟 MIDI 源已断开（JACK 服务已停止），正在自动重连", nullptr,
         [](AppStateOutputOutageTest& t) {
           t.midi->restoreSource();
           t.mainQueue.runPending();
         },
         {{1, 20, 46}, {1, 22, 64}, {1, 24, 83}, {1, 20, 46}, {1, 22, 64}}, "虚拟 MIDI 源已恢复：Kadenzo"},
        // The service refuses to carry the key: the heartbeat sends it once the service carries
        // messages again.
        {"KeyRefused",
         [](AppStateOutputOutageTest& t) {
           t.boot();
           t.mainQueue.advance(1s);
           t.takeSentWithRepeats();
           t.midi->failInject = MidiStatus::failure(-32, "jack_midi_event_write");
         },
         nullptr, [](AppStateOutputOutageTest& t) { t.mainQueue.runPending(); },
         [](AppStateOutputOutageTest& t) {
           t.midi->failInject.reset();
           t.mainQueue.advance(2s);
         },
         {{1, 20, 46}, {1, 22, 64}, {1, 20, 46}, {1, 22, 64}}, nullptr},
        // The service holds messages back while its server stalls, as the key changes and the knob
        // turns; once it has delivered what it held, the current key and intensity go out again,
        // forced (20 % of 127, rounded: 25).
        {"MessagesHeldBack",
         [](AppStateOutputOutageTest& t) {
           t.boot();
           t.mainQueue.advance(1s);
           t.takeSentWithRepeats();
           t.midi->failInject = MidiStatus::holding(-105, "jack_midi_event_write", "JACK 未及时取走");
         },
         nullptr,
         [](AppStateOutputOutageTest& t) {
           t.state->intensity = 20.0;
           t.mainQueue.advance(3s);
         },
         [](AppStateOutputOutageTest& t) {
           t.midi->failInject.reset();
           t.midi->clearBacklog();
           t.mainQueue.runPending();
         },
         {{1, 20, 46}, {1, 22, 64}, {1, 24, 25}, {1, 20, 46}, {1, 22, 64}}, nullptr},
        // The MIDI service starts after the program: the source is made by the backend once it
        // runs, and the listeners then get the key and the intensity, as after a start.
        {"ServiceStartsLater",
         [](AppStateOutputOutageTest& t) {
           t.make();
           t.midi->waitNextClient = MidiStatus::failure(17, "jack_client_open", "请先启动 JACK 服务");
           t.state->bootstrap();
           t.mainQueue.runPending();
         },
         "⚠️ jack_client_open 失败: 17；请先启动 JACK 服务", nullptr,
         [](AppStateOutputOutageTest& t) {
           t.midi->restoreSource();
           t.mainQueue.runPending();
         },
         {{1, 20, 46}, {1, 22, 64}, {1, 24, 83}, {1, 20, 46}, {1, 22, 64}}, "虚拟 MIDI 源已创建：Kadenzo"},
    };
  }
};

TEST_P(AppStateOutputOutageTest, AKeyDecidedWhileTheOutputIsBrokenGoesOutOnceItWorksAgain) {
  const OutputOutage& o = GetParam();
  const std::string sentLog = "宏控制 → E Major：Root CC#20=46 / Scale CC#22=64";
  addCloudSong("rec1", "远方的灯", "林小雨", {PitchClass::E, KeyMode::major});
  o.bootBroken(*this);
  AppState& s = *state;
  if (o.brokenLog != nullptr) {
    EXPECT_EQ(*s.status, SyncStatus::midiError) << "without waiting for the next send";
    EXPECT_TRUE(logHas(o.brokenLog));
  }

  play("远方的灯", "林小雨");
  if (o.meanwhile) o.meanwhile(*this);
  EXPECT_EQ(*s.currentKey, (KeySignature{PitchClass::E, KeyMode::major}));
  EXPECT_EQ(*s.status, SyncStatus::midiError);
  EXPECT_FALSE(logHas(sentLog)) << "logged as sent";
  EXPECT_TRUE(takeSentWithRepeats().empty());

  o.repair(*this);
  EXPECT_EQ(*s.status, SyncStatus::synced);
  EXPECT_EQ(takeSentWithRepeats(), o.sentWhenBack);
  EXPECT_TRUE(logHas(sentLog));
  if (o.backLog != nullptr) {
    EXPECT_TRUE(logHas(o.backLog));
  }
}

INSTANTIATE_TEST_SUITE_P(Outages, AppStateOutputOutageTest, ::testing::ValuesIn(AppStateOutputOutageTest::outages()),
                         [](const ::testing::TestParamInfo<OutputOutage>& outage) { return std::string(outage.param.name); });

// A program that connects to the source later (a DAW, a session manager) gets the current key and
// the intensity, forced, one main-queue turn later; nothing while detection is paused.
TEST_F(AppStateOutputTest, AListenerThatConnectsGetsKeyAndIntensityForced) {
  addCloudSong("rec1", "远方的灯", "林小雨", {PitchClass::E, KeyMode::major});
  AppState& s = boot();
  play("远方的灯", "林小雨");
  mainQueue.advance(1s);
  takeSentWithRepeats();

  midi->connectListener();
  EXPECT_TRUE(takeSent().empty());
  mainQueue.runPending();
  EXPECT_EQ(takeSentWithRepeats(),
            (std::vector<Cc>{{1, 20, 46}, {1, 22, 64}, {1, 24, 83}, {1, 20, 46}, {1, 22, 64}}));

  s.togglePause();
  takeSentWithRepeats();
  midi->connectListener();
  mainQueue.runPending();
  EXPECT_EQ(takeSentWithRepeats(), (std::vector<Cc>{{1, 24, 83}})) << "the intensity only";
}

// "应用并重建" with the name unchanged rebuilds a source that does not work (a working one is left
// alone, see above).
TEST_F(AppStateOutputTest, ApplyingTheUnchangedNameRebuildsASourceThatFailed) {
  struct Case {
    const char* name;
    std::function<void(AppState&)> breakIt;
  };
  const std::vector<Case> cases = {
      {"its start failed",
       [this](AppState& s) {
         midi->failNextSource = MidiStatus::failure(-1, "jack_port_register");
         s.updateVirtualSourceName("Stage Out");
       }},
      {"the service lost it", [this](AppState&) { midi->loseSource("JACK 服务已停止"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.reset();
    AppState& s = boot();
    c.breakIt(s);
    mainQueue.runPending();
    ASSERT_EQ(*s.status, SyncStatus::midiError);
    const std::string name = s.mapping->virtualSourceName;
    takeSentWithRepeats();
    midi->calls.clear();

    s.updateVirtualSourceName(name);
    mainQueue.runPending();
    EXPECT_EQ(midi->calls.back(), "createVirtualSource " + name);
    EXPECT_EQ(*s.status, SyncStatus::synced);
    EXPECT_EQ(takeSentWithRepeats(),
              (std::vector<Cc>{{1, 20, 104}, {1, 22, 127}, {1, 24, 83}, {1, 20, 104}, {1, 22, 127}}));
  }
}

TEST_F(AppStateOutputTest, RenamingTheSourceWhilePausedStaysPaused) {
  AppState& s = boot();
  s.togglePause();
  takeSentWithRepeats();
  std::vector<SyncStatus> statuses;
  s.status.subscribe([&](const SyncStatus& v) { statuses.push_back(v); });

  s.updateVirtualSourceName("Stage Out");
  mainQueue.runPending();
  EXPECT_EQ(statuses, (std::vector<SyncStatus>{SyncStatus::midiError, SyncStatus::paused}));
  EXPECT_EQ(*s.status, SyncStatus::paused);
  const auto sent = takeSentWithRepeats();
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Cc& cc) { return cc.number == 20 || cc.number == 22; }), 0)
      << "no key goes out while paused";
}

TEST_F(AppStateOutputTest, TheBroadcastSettingSendsNothingUntilTheNextOutput) {
  AppState& s = boot();
  takeSentWithRepeats();

  s.broadcastAllChannels = true;
  EXPECT_TRUE(settings.broadcastAllChannels());
  EXPECT_TRUE(takeSentWithRepeats().empty());

  s.reapplyKey();
  const auto sent = takeSent();
  ASSERT_EQ(sent.size(), 32u);
  EXPECT_EQ(sent[15], (Cc{16, 20, 104}));
  EXPECT_EQ(sent[31], (Cc{16, 22, 127}));
}

}  // namespace
}  // namespace kadenzo
