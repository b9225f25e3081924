// What the user meets when something under the application breaks or keeps it waiting, on the
// real binary: the JACK server or the PulseAudio server going away while it runs, a keyring that
// asks the user to unlock it at start, the app killed in the middle of a large cloud sync, a
// settings file cut short on disk, one the app may not read, one behind a symbolic link, and a
// named pipe in its place or in the database's place.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DesktopJourney.h"
#include "models/Records.h"
#include "persistence/SettingsStore.h"
#include "runtime/Clock.h"
#include "storage/KeyDatabase.h"
#include "support/FileText.h"
#include "support/JackMidiDump.h"
#include "support/JackServer.h"
#include "support/PulseServer.h"
#include "support/SecretServiceStandIn.h"
#include "support/MainThreadStall.h"
#include "support/WindowPingProbe.h"

namespace kadenzo::testing {
namespace {

using namespace std::chrono_literals;

// A song of the cloud table: as the table has it, and its key.
struct CloudRow {
  std::string id;
  std::string title;
  std::string artist;
  std::string keyText;
  std::string modeText;
  KeySignature key;

  [[nodiscard]] CloudStandIn::Json item() const { return CloudStandIn::songItem(id, title, artist, keyText, modeText); }
};

const CloudRow kSongOne{"recSong1", "远方的灯", "林小雨", "E", "Major", KeySignature{PitchClass::E, KeyMode::major}};
// A song the cloud does not know: a piece of the corpus whose first 30 seconds the analysis hears
// in F major.
constexpr const char* kSongTwoTitle = "夜航";
constexpr const char* kSongTwoArtist = "周小北";
constexpr const char* kSongTwoPiece = "mma__aria_barb";
const KeySignature kSongTwoHeard{PitchClass::F, KeyMode::major};

// The default intensity (65 %) as the default mapping sends it: CC 24 on channel 1.
const MidiMessage kDefaultIntensity{0xB0, 24, 83};
// How long quitting may take: the JACK backend gives a server that does not answer 2 s, the keyring
// 3 s, and the rest of the app ends in well under a second.
constexpr auto kQuitBudget = 8s;

// The key picker's cells, from the popover's top-left corner: six columns of 56 + 6 points from
// x 21, rows of 30 + 6 points from y 41, each pitch class major then minor.
QPoint pickerCell(KeySignature key) {
  const int index = static_cast<int>(key.root) * 2 + (key.mode == KeyMode::minor ? 1 : 0);
  return {21 + (index % 6) * 62 + 28, 41 + (index / 6) * 36 + 15};
}

class FaultJourneyTest : public DesktopJourney {
 protected:
  static StateEdit statusIs(SyncStatus status) {
    return [status](AppState& s) { s.status = status; };
  }
  // Picks `key` in the panel's key picker, as the user corrects the key by hand.
  void pickKey(AppSession::Window shownPanel, KeySignature key) {
    const QPoint label = session_->geometry(shownPanel).topLeft() + QPoint(60, 56);
    session_->xdotool({"mousemove", std::to_string(label.x()), std::to_string(label.y())});
    session_->xdotool({"click", "1"});
    const auto popover = session_->findWindow("手动更正基调", 5s);
    ASSERT_TRUE(popover && session_->waitViewable(*popover)) << session_->appLog();
    const QPoint cell = session_->geometry(*popover).topLeft() + pickerCell(key);
    session_->xdotool({"mousemove", std::to_string(cell.x()), std::to_string(cell.y())});
    session_->xdotool({"click", "1"});
    session_->xdotool({"mousemove", "200", "700"});
  }
  // The last value each (channel, controller) received, from the control changes in arrival order.
  [[nodiscard]] std::map<std::pair<int, int>, int> lastControlValues() const {
    std::map<std::pair<int, int>, int> last;
    for (const MidiMessage& m : midi()) {
      if (m.size() == 3 && (m[0] & 0xF0) == 0xB0) last[{m[0] & 0x0F, m[1]}] = m[2];
    }
    return last;
  }
};

// ---- the JACK server goes ----

TEST_F(FaultJourneyTest, AJackServerKilledUnderTheAppLeavesItAnsweringAndShowsTheFailureAtOnce) {
  AppSession::Options options;
  options.jack = true;
  startSession(options);
  launch();
  const auto shownPanel = panel();
  // The launch's key went out: the overview says "已同步".
  ASSERT_TRUE(mainWindowShows(QStringLiteral("statusText"), statusIs(SyncStatus::synced), 10s))
      << keepScreenshot(mainWindow(), "jack-before");

  // A crash of the server: no goodbye to its clients.
  session_->jack()->kill();

  // The overview says so without waiting for a send: "MIDI 异常" by a red dot.
  EXPECT_TRUE(mainWindowShows(QStringLiteral("statusText"), statusIs(SyncStatus::midiError), 10s))
      << keepScreenshot(mainWindow(), "jack-after");
  EXPECT_TRUE(mainWindowShows(QStringLiteral("statusDot")));

  // The app still answers: the hot key hides and shows the panel, "重申基调" changes nothing.
  session_->xdotool({"key", "super+alt+k"});
  EXPECT_TRUE(session_->waitViewable(shownPanel, false, 5s)) << session_->appLog();
  session_->xdotool({"key", "super+alt+k"});
  EXPECT_TRUE(session_->waitViewable(shownPanel, true, 5s)) << session_->appLog();
  clickMainWindow(QStringLiteral("reapplyButton"));
  EXPECT_TRUE(mainWindowShows(QStringLiteral("statusText"), statusIs(SyncStatus::midiError)));
  EXPECT_TRUE(session_->isRunning());

  // Quitting does not wait for the server that is gone.
  quitApp();
}

TEST_F(FaultJourneyTest, AJackServerThatStartsAgainIsUsedAgainWithoutHelp) {
  AppSession::Options options;
  options.jack = true;
  startSession(options);
  launch();
  const auto shownPanel = panel();
  ASSERT_TRUE(mainWindowShows(QStringLiteral("statusText"), statusIs(SyncStatus::synced), 10s));

  session_->jack()->kill();
  EXPECT_TRUE(mainWindowShows(QStringLiteral("statusText"), statusIs(SyncStatus::midiError), 10s))
      << keepScreenshot(mainWindow(), "jack-gone");
  // A key picked meanwhile is shown; it goes out once the port is back.
  const KeySignature whileGone{PitchClass::G, KeyMode::major};
  pickKey(shownPanel, whileGone);
  EXPECT_TRUE(panelShows(
      [&](AppState& s) {
        keyFrom(whileGone, KeySource::manual)(s);
        s.status = SyncStatus::midiError;
      },
      {QStringLiteral("keyPickerText"), QStringLiteral("statusText")}));

  // The server starts again (as a session manager would, which also connects the DAW's input).
  std::string error;
  ASSERT_TRUE(session_->restartJack(&error)) << error;
  EXPECT_TRUE(mainWindowShows(QStringLiteral("statusText"), statusIs(SyncStatus::synced), 10s))
      << keepScreenshot(mainWindow(), "jack-back") << session_->appLog();
  // The input connected once the port was back gets the key picked meanwhile, and the intensity.
  std::vector<MidiMessage> current = keyWithRepeats(whileGone);
  current.insert(current.begin() + 2, kDefaultIntensity);
  EXPECT_TRUE(waitForMidi(current, 0, 5s)) << session_->midiDump()->logText();

  // A key picked in the panel now reaches the receiver.
  const KeySignature picked{PitchClass::E, KeyMode::minor};
  const std::size_t from = midi().size();
  pickKey(shownPanel, picked);
  EXPECT_TRUE(waitForMidi(keyWithRepeats(picked), from, 5s)) << session_->midiDump()->logText();
  quitApp();
}

// The JACK server stops answering for a few seconds while the singer drags the intensity down and
// picks another key, everything sent on all 16 channels: far more than JACK's queue holds. When the
// server goes on, the receiver ends on the newest key and intensity.
TEST_F(FaultJourneyTest, AJackServerThatStallsLeavesTheReceiverOnTheNewestKeyAndIntensity) {
  AppSession::Options options;
  options.jack = true;
  startSession(options);
  editSettings([](SettingsStore& s) { s.setBroadcastAllChannels(true); });
  launch();
  const auto shownPanel = panel();
  ASSERT_TRUE(mainWindowShows(QStringLiteral("statusText"), statusIs(SyncStatus::synced), 10s));
  const auto slider = mainWindowShows(QStringLiteral("intensitySlider"));
  ASSERT_TRUE(slider) << keepScreenshot(mainWindow(), "stall-slider");
  const QRect onScreen = slider->translated(session_->geometry(mainWindow()).topLeft());

  session_->jack()->hold();
  // From the handle at 65 % to past the left end, in small steps: the intensity goes out on every
  // step the throttle lets through.
  const int y = onScreen.center().y();
  const int from = onScreen.left() + onScreen.width() * 65 / 100;
  session_->xdotool({"mousemove", std::to_string(from), std::to_string(y)});
  session_->xdotool({"mousedown", "1"});
  for (int x = from; x > onScreen.left() - 20; x -= 2) {
    session_->xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  }
  session_->xdotool({"mouseup", "1"});
  const KeySignature picked{PitchClass::B, KeyMode::major};
  pickKey(shownPanel, picked);
  EXPECT_TRUE(panelShows(keyFrom(picked, KeySource::manual), {QStringLiteral("keyPickerText")}))
      << keepScreenshot(shownPanel, "stall-picked");
  std::string error;
  ASSERT_TRUE(session_->jack()->resume(&error)) << error;

  // B is step 11 of 12: 127; Major 64; the intensity 0.
  std::map<std::pair<int, int>, int> newest;
  for (int c = 0; c < 16; ++c) {
    newest[{c, 20}] = 127;
    newest[{c, 22}] = 64;
    newest[{c, 24}] = 0;
  }
  EXPECT_TRUE(waitUntil([&] { return lastControlValues() == newest; }, 20s))
      << ::testing::PrintToString(lastControlValues()) << "\n" << session_->appLog();
  EXPECT_TRUE(mainWindowShows(QStringLiteral("statusText"), statusIs(SyncStatus::synced), 10s))
      << keepScreenshot(mainWindow(), "stall-after");
  quitApp();
}

// At login the app often starts before JACK, which its control program or the DAW starts later.
TEST_F(FaultJourneyTest, AJackServerThatStartsAfterTheAppIsFoundAndAReceiverGetsTheKey) {
  AppSession::Options options;
  options.jack = true;
  startSession(options);
  session_->jack()->stop();
  const auto launched = std::chrono::steady_clock::now();
  launch();
  EXPECT_TRUE(mainWindowShows(QStringLiteral("statusText"), statusIs(SyncStatus::midiError), 10s))
      << keepScreenshot(mainWindow(), "jack-not-yet");

  std::this_thread::sleep_until(launched + 5s);
  std::string error;
  ASSERT_TRUE(session_->restartJack(&error)) << error;
  EXPECT_TRUE(mainWindowShows(QStringLiteral("statusText"), statusIs(SyncStatus::synced), 10s))
      << keepScreenshot(mainWindow(), "jack-late") << session_->appLog();
  // The receiver connected to the new port gets the launch's key (nothing decided: A minor) and the
  // intensity.
  std::vector<MidiMessage> current = keyWithRepeats({PitchClass::A, KeyMode::minor});
  current.insert(current.begin() + 2, kDefaultIntensity);
  EXPECT_TRUE(waitForMidi(current, 0, 5s)) << session_->midiDump()->logText();
  quitApp();
}

// The JACK server answers nothing (stopped) when the app starts and when the user rebuilds the
// port with "应用并重建": the windows come up and keep answering, the status says "MIDI 异常", and
// once the server goes on the port is made under its new name and a receiver gets the key.
TEST_F(FaultJourneyTest, AJackServerThatDoesNotAnswerAtTheStartOrAtARebuildFreezesNothing) {
  AppSession::Options options;
  options.jack = true;
  // Room for the whole settings page: its source name field is at its bottom.
  options.screenHeight = 1050;
  startSession(options);
  session_->jack()->hold();
  launch();
  // The start goes on once the main window is drawn, with views still loading for some tens of
  // milliseconds at a time; a start that waited for the server would stall for its answer time, 2 s.
  std::string error;
  auto probe = WindowPingProbe::start(session_->display(), mainWindow(), &error);
  ASSERT_TRUE(probe) << error;
  std::this_thread::sleep_for(3s);
  const auto atStart = probe->stop();
  std::cout << "longest main-thread stall after the start: " << atStart.longest().count() / 1000.0 << " ms\n";
  EXPECT_GT(atStart.answered(), 10) << "the main thread stopped answering";
  EXPECT_LT(atStart.longest(), 1s);
  const auto main = mainWindow();
  session_->xdotool({"windowsize", std::to_string(main), "880", "960"});
  ASSERT_TRUE(session_->waitGeometry(main, [](const QRect& r) { return r.height() == 960; }))
      << session_->geometry(main).height();
  EXPECT_TRUE(mainWindowShows(QStringLiteral("statusText"), statusIs(SyncStatus::midiError), 10s))
      << keepScreenshot(mainWindow(), "jack-silent-start");
  EXPECT_TRUE(waitUntil([&] { return session_->appLog().find("JACK server did not answer") != std::string::npos; }, 10s))
      << session_->appLog();

  clickMainWindow(QStringLiteral("tab5"));
  clickMainWindow(QStringLiteral("sourceNameField"));
  typeMainWindow(QStringLiteral("sourceNameField"), "Live");
  probe = WindowPingProbe::start(session_->display(), mainWindow(), &error);
  ASSERT_TRUE(probe) << error;
  const auto rebuilt = std::chrono::steady_clock::now();
  clickMainWindow(QStringLiteral("applySourceNameButton"));
  std::this_thread::sleep_until(rebuilt + 3s);
  expectNoMainThreadStall(probe->stop(), "while 应用并重建 waits for a JACK server that does not answer");
  EXPECT_TRUE(mainWindowShows(QStringLiteral("statusText"), statusIs(SyncStatus::midiError)));

  ASSERT_TRUE(session_->jack()->resume(&error)) << error;
  const std::string port = session_->midiPort("KadenzoLive");
  auto receiver = JackMidiDump::connectedTo(*session_->jack(), port, "receiver-after-rebuild", &error);
  ASSERT_TRUE(receiver) << error << "\nports: " << ::testing::PrintToString(session_->jack()->ports()) << "\n"
                        << session_->appLog() << keepScreenshot(mainWindow(), "jack-silent-rebuilt")
                        << session_->jackDiagnostics();
  // The launch's key (nothing decided: A minor) and the intensity, as to any program that connects.
  std::vector<MidiMessage> current = keyWithRepeats({PitchClass::A, KeyMode::minor});
  current.insert(current.begin() + 2, kDefaultIntensity);
  EXPECT_TRUE(waitUntil([&] { return receiver->messages() == current; }, 10s)) << receiver->logText();
  EXPECT_TRUE(mainWindowShows(QStringLiteral("statusText"), statusIs(SyncStatus::synced), 10s))
      << keepScreenshot(mainWindow(), "jack-silent-after");
  quitApp();
}

// The server accepts the app's connection while it reconnects and then answers nothing.
TEST_F(FaultJourneyTest, AJackServerThatHangsWhileTheAppReconnectsFreezesNothingAndQuittingEnds) {
  AppSession::Options options;
  options.jack = true;
  startSession(options);
  launch();
  const auto shownPanel = panel();
  ASSERT_TRUE(mainWindowShows(QStringLiteral("statusText"), statusIs(SyncStatus::synced), 10s));
  session_->jack()->kill();
  ASSERT_TRUE(mainWindowShows(QStringLiteral("statusText"), statusIs(SyncStatus::midiError), 10s));

  std::string error;
  ASSERT_TRUE(session_->jack()->restartHung(&error)) << error;
  auto probe = WindowPingProbe::start(session_->display(), mainWindow(), &error);
  ASSERT_TRUE(probe) << error;
  // Longer than the longest pause between two tries: one of them waits on the server. The hot key
  // hides and shows the panel meanwhile.
  const auto hung = std::chrono::steady_clock::now();
  session_->xdotool({"key", "super+alt+k"});
  EXPECT_TRUE(session_->waitViewable(shownPanel, false, 5s)) << session_->appLog();
  std::this_thread::sleep_until(hung + 3s);
  session_->xdotool({"key", "super+alt+k"});
  EXPECT_TRUE(session_->waitViewable(shownPanel, true, 5s)) << session_->appLog();
  std::this_thread::sleep_until(hung + 7s);
  expectNoMainThreadStall(probe->stop(), "with the JACK server hung");
  EXPECT_TRUE(mainWindowShows(QStringLiteral("statusText"), statusIs(SyncStatus::midiError)));

  // Quitting leaves the client that waits on the server behind.
  const auto quitting = std::chrono::steady_clock::now();
  EXPECT_TRUE(session_->quit(kQuitBudget)) << "the app did not end\n" << session_->appLog();
  std::cout << "quitting took " << std::chrono::duration<double>(std::chrono::steady_clock::now() - quitting).count()
            << " s\n";
}

// ---- the PulseAudio server goes ----

TEST_F(FaultJourneyTest, APulseAudioServerGoneShowsAMessageAndACloudSongStillGetsItsKey) {
  startCloud({kSongOne.item()});
  AppSession::Options options;
  options.jack = true;
  options.pulse = true;
  startSession(options);
  startKeyring();
  storeCloudConnection(true);
  launch();
  ASSERT_TRUE(waitForMirror(1, 20s)) << session_->appLog();
  // The analysis listens to the server's monitor.
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto r = runCommand({"pactl", "list", "short", "source-outputs"}, session_->pulse()->clientEnvironment(),
                                  3s);
        return r.exitCode == 0 && !r.output.empty();
      },
      10s))
      << "the app does not capture the monitor";

  // The server crashes.
  session_->pulse()->kill();

  // The overview says why (the capture's last word, under the controls).
  EXPECT_TRUE(mainWindowShows(QStringLiteral("lastMessage"),
                              [](AppState& s) {
                                s.lastMessage = std::string("系统音频流中断：Connection terminated");
                              },
                              10s))
      << keepScreenshot(mainWindow(), "pulse-message");

  // The cloud tier still decides: song 1 gets its key over MIDI and on the panel.
  std::size_t from = midi().size();
  const auto track = makeTrack("song1", kSongOne.title, kSongOne.artist);
  MpvPlayer* player = play(track, kSongOne.title);
  ASSERT_TRUE(player);
  EXPECT_TRUE(waitForMidi(keyWithRepeats(kSongOne.key), from)) << session_->midiDump()->logText();
  EXPECT_TRUE(panelShows(
      [](AppState& s) {
        keyFrom(kSongOne.key, KeySource::cloud)(s);
        s.song = SongIdentity{kSongOne.title, kSongOne.artist, std::nullopt, std::nullopt};
      },
      {QStringLiteral("keyPickerText"), QStringLiteral("sourceLabel"), QStringLiteral("statusText"),
       QStringLiteral("sourceTag"), QStringLiteral("compactSongLine")}));

  // The server starts again: the app captures its monitor by itself.
  player->stop();
  std::string error;
  const auto piece = renderCorpusPiece(kSongTwoPiece, 30, &error);
  ASSERT_TRUE(piece) << error;
  const auto songTwo = makeTrack("song2", kSongTwoTitle, kSongTwoArtist, *piece);
  ASSERT_TRUE(session_->pulse()->restart(&error)) << error;
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto r = runCommand({"pactl", "list", "short", "source-outputs"}, session_->pulse()->clientEnvironment(),
                                  3s);
        return r.exitCode == 0 && !r.output.empty();
      },
      20s))
      << "the app does not capture the new server\n" << session_->appLog();

  // A song the cloud does not know, played through the new server: the live analysis hears its key
  // and it goes out, without a click.
  from = midi().size();
  ASSERT_TRUE(play(songTwo, kSongTwoTitle, true));
  EXPECT_TRUE(waitForMidi(rootWithRepeats(kSongTwoHeard), from, 40s))
      << session_->midiDump()->logText() << session_->appLog();
  EXPECT_TRUE(panelShows(
      [](AppState& s) {
        keyFrom(kSongTwoHeard, KeySource::ai)(s);
        s.song = SongIdentity{kSongTwoTitle, kSongTwoArtist, std::nullopt, std::nullopt};
      },
      {QStringLiteral("keyPickerText"), QStringLiteral("sourceTag"), QStringLiteral("compactSongLine")}));
  quitApp();
}

// ---- a keyring that asks at start ----

// The keyring holding the cloud secret is locked: reading the secret shows the user a prompt to
// unlock it, which stays open until the user answers it. The windows and the MIDI port come up
// while it is open, a second start finds the running copy, and the launch sync runs with the
// secret once it is in.
TEST_F(FaultJourneyTest, AKeyringThatAsksAtStartHoldsUpOnlyTheLaunchSync) {
  // A start on a loaded machine may take many seconds; the prompt is answered only when the test
  // says so, so it is still open whenever the test looks.
  constexpr auto kAskedBound = 20s;
  startCloud({kSongOne.item()});
  AppSession::Options options;
  options.jack = true;
  startSession(options);
  std::string error;
  auto keyring = SecretServiceStandIn::start(session_->bus()->address(), std::chrono::hours(1), &error);
  ASSERT_TRUE(keyring) << error;
  storeCloudConnection(true);
  keyring->lock();

  launch();
  std::cout << "main window drawn and MIDI port registered " << session_->lastLaunchTime().count()
            << " ms after the start\n";
  // The prompt is open beside the windows, and the cloud waits for its answer.
  EXPECT_TRUE(waitUntil([&] { return keyring->promptsOpen() == 1; }, kAskedBound)) << "the keyring was not asked";
  EXPECT_EQ(keyring->promptsShown(), 1);
  EXPECT_EQ(cloud_->requestCount(CloudStandIn::Endpoint::token), 0U) << "the cloud was asked without the secret";

  // A second start shows the running copy's main window.
  const auto other = session_->runAnotherCopy(8s);
  ASSERT_TRUE(other) << "the second copy did not end";
  EXPECT_EQ(other->status, 0) << other->output;
  EXPECT_NE(other->output.find("已显示正在运行的控制台"), std::string::npos) << other->output;

  // The user unlocks the keyring: the launch sync, which waited for the secret, runs and the
  // cloud takes it.
  keyring->answerPrompts();
  EXPECT_TRUE(waitForMirror(1, 40s)) << session_->appLog();
  EXPECT_EQ(keyring->promptsShown(), 1);
  EXPECT_EQ(cloud_->requestCount(CloudStandIn::Endpoint::token), 1U) << "a token was asked for with another secret";
  quitApp();

  // Quitting while the keyring asks withdraws the prompt rather than waiting for its answer.
  keyring->lock();
  launch();
  ASSERT_TRUE(waitUntil([&] { return keyring->promptsOpen() == 1; }, kAskedBound)) << session_->appLog();
  quitApp();
  // Withdrawn on the way out, without waiting for the keyring's answer.
  EXPECT_TRUE(waitUntil([&] { return keyring->promptsDismissed() == 1; }, 5s));
}

// The keyring goes while it asks the user to unlock the saved secret at start: stopped (it answers
// nothing more, its name still on the bus) or killed (its name leaves the bus). Quitting, by
// SIGTERM or by the menu's "退出 Kadenzo" (Ctrl+Q), never waits for it. Killed, the cloud page says
// that the keyring cannot be reached and where to enter the secret again; the user cancelling the
// unlock is said as such. Either way the cloud is not asked without the saved secret.
TEST_F(FaultJourneyTest, AKeyringThatGoesDuringItsPromptNeitherHoldsUpQuittingNorIsHidden) {
  startCloud({kSongOne.item()});
  startSession({});
  const std::string hint = "\n   → 读不到已保存的云端 Secret，请在「高级设置」重新填写";
  const auto keyringAsking = [&](std::chrono::milliseconds promptDelay) {
    std::string error;
    auto keyring = SecretServiceStandIn::start(session_->bus()->address(), promptDelay, &error);
    EXPECT_TRUE(keyring) << error;
    if (!keyring) return keyring;
    storeCloudConnection(true);
    keyring->lock();
    return keyring;
  };
  const auto storedError = [&] {
    if (!std::filesystem::exists(session_->databaseFile())) return std::string();
    DatabaseFile file(session_->databaseFile(), true);
    return file.single("SELECT last_error FROM sync_state;");
  };
  const auto quitting = [](const std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  };

  {
    SCOPED_TRACE("stopped, then SIGTERM");
    auto keyring = keyringAsking(std::chrono::hours(1));
    ASSERT_TRUE(keyring);
    launch();
    ASSERT_TRUE(waitUntil([&] { return keyring->promptsOpen() == 1; }, 10s)) << session_->appLog();
    keyring->stopAnswering();
    const auto since = std::chrono::steady_clock::now();
    EXPECT_TRUE(session_->quit(kQuitBudget)) << "the app did not end\n" << session_->appLog();
    std::cout << "quitting took " << quitting(since) << " s\n";
  }
  {
    SCOPED_TRACE("killed, then Ctrl+Q");
    auto keyring = keyringAsking(std::chrono::hours(1));
    ASSERT_TRUE(keyring);
    launch();
    ASSERT_TRUE(waitUntil([&] { return keyring->promptsOpen() == 1; }, 10s)) << session_->appLog();
    keyring->leaveBus();
    // The launch sync ends at once, with what happened.
    ASSERT_TRUE(waitUntil([&] { return storedError().ends_with(hint); }, 20s))
        << "stored error: " << storedError() << "\n" << session_->appLog();
    const std::string failure = storedError();
    EXPECT_TRUE(failure.starts_with("系统钥匙环（Secret Service）不可用：")) << failure;
    EXPECT_EQ(cloud_->requestCount(CloudStandIn::Endpoint::token), 0U) << "the cloud was asked without the secret";
    clickMainWindow(QStringLiteral("tab1"));
    EXPECT_TRUE(mainWindowShows(QStringLiteral("lastError"),
                                [&](AppState& s) { s.syncState = SyncState{std::nullopt, std::nullopt, 0, failure}; }))
        << keepScreenshot(mainWindow(), "keyring-killed");

    session_->xdotool({"key", "--clearmodifiers", "ctrl+q"});
    const auto since = std::chrono::steady_clock::now();
    const auto status = session_->waitForExit(kQuitBudget);
    ASSERT_TRUE(status) << "the app did not end\n" << session_->appLog();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    std::cout << "quitting took " << quitting(since) << " s\n";
  }
  {
    SCOPED_TRACE("the unlock cancelled");
    auto keyring = keyringAsking(500ms);
    ASSERT_TRUE(keyring);
    keyring->cancelPrompts();
    launch();
    forgetMainTwin();
    const std::string failure = "系统钥匙环的解锁被取消" + hint;
    ASSERT_TRUE(waitUntil([&] { return storedError() == failure; }, 20s))
        << "stored error: " << storedError() << "\n" << session_->appLog();
    EXPECT_EQ(keyring->promptsShown(), 1);
    EXPECT_EQ(cloud_->requestCount(CloudStandIn::Endpoint::token), 0U) << "the cloud was asked without the secret";
    clickMainWindow(QStringLiteral("tab1"));
    EXPECT_TRUE(mainWindowShows(QStringLiteral("lastError"),
                                [&](AppState& s) { s.syncState = SyncState{std::nullopt, std::nullopt, 0, failure}; }))
        << keepScreenshot(mainWindow(), "keyring-cancelled");
    quitApp();
  }
}

// ---- the app killed in the middle of a large sync ----

// Where the kill lands.
enum class KillPoint { fetching, writing };

void PrintTo(KillPoint point, std::ostream* out) { *out << (point == KillPoint::fetching ? "fetching" : "writing"); }

class KilledSyncTest : public FaultJourneyTest, public ::testing::WithParamInterface<KillPoint> {};

constexpr std::size_t kCloudRows = 50000;

TEST_P(KilledSyncTest, TheNextStartFindsASoundDatabaseAndTheNextSyncMirrorsTheCloud) {
  startCloud(CloudStandIn::generatedItems(kCloudRows));
  startSession({});
  startKeyring();
  storeCloudConnection(true);

  // The profile has a mirror of an older table (some rows gone from the cloud since, some keys
  // changed) and corrections by hand.
  std::vector<ManualKeyRecord> manualBefore;
  {
    runtime::SystemClock wallClock;
    KeyDatabase database(session_->dataHome() / "kadenzo", wallClock);
    std::vector<CloudSong> older;
    for (std::size_t i = kCloudRows - 500; i < kCloudRows + 500; ++i) {
      const std::string n = std::to_string(i);
      older.push_back(CloudSong{"rec" + n, "Old song " + n, "Old artist", KeySignature{PitchClass::C, KeyMode::major},
                                "", "oldsong" + n + "oldartist"});
    }
    ASSERT_EQ(database.upsertCloud(older), static_cast<int>(older.size()));
    database.saveSyncState(std::string("1"), std::nullopt);
    for (const auto& [title, artist] : std::vector<std::pair<std::string, std::string>>{
             {"夜航", "周小北"}, {"Song 7", "Artist 7"}, {"老歌", ""}}) {
      const SongIdentity song{title, artist, std::nullopt, std::nullopt};
      ASSERT_FALSE(database.saveManual(song, KeySignature{PitchClass::G, KeyMode::minor}).error);
    }
    manualBefore = database.allManual();
  }

  if (GetParam() == KillPoint::fetching) {
    // Half the pages are in when the next one stalls.
    cloud_->addFault(CloudStandIn::Endpoint::recordPage, static_cast<int>(kCloudRows / 500 / 2),
                     CloudStandIn::Fault::stall());
    launch();
    ASSERT_TRUE(waitUntil([&] { return cloud_->stalledNow() == 1; }, 30s)) << session_->appLog();
  } else {
    // Every page is in: the rows go into the database in one transaction, which grows the
    // write-ahead log until it commits.
    launch();
    const auto walSize = [wal = std::filesystem::path(session_->databaseFile().string() + "-wal")] {
      std::error_code ec;
      const auto size = std::filesystem::file_size(wal, ec);
      return ec ? std::uintmax_t{0} : size;
    };
    ASSERT_TRUE(waitUntil([&] { return cloud_->requestCount(CloudStandIn::Endpoint::recordPage) == kCloudRows / 500; },
                          60s))
        << session_->appLog();
    const auto walAtFetchEnd = walSize();
    ASSERT_TRUE(waitUntil([&] { return walSize() > walAtFetchEnd + 256 * 1024; }, 30s, 1ms))
        << "the rows were not written";
  }
  session_->kill(SIGKILL);
  ASSERT_FALSE(session_->isRunning());

  {
    DatabaseFile file(session_->databaseFile(), false);
    EXPECT_EQ(file.integrity(), "ok");
    // The mirror is the older table, or the whole new one (the rows go in one transaction); in
    // any case every row is as one of the two tables has it, never torn.
    EXPECT_EQ(file.single("SELECT count(*) FROM cloud_keys WHERE song_name NOT LIKE 'Song %' AND "
                          "song_name NOT LIKE 'Old song %';"),
              "0");
    const std::string newer = file.single("SELECT count(*) FROM cloud_keys WHERE song_name LIKE 'Song %';");
    const std::string older = file.single("SELECT count(*) FROM cloud_keys WHERE song_name LIKE 'Old song %';");
    if (GetParam() == KillPoint::fetching) {
      EXPECT_EQ(newer, "0");
      EXPECT_EQ(older, "1000");
    } else {
      EXPECT_TRUE((newer == "0" && older == "1000") || newer == std::to_string(kCloudRows)) << newer << " " << older;
    }
  }

  // The next start syncs again, to the end this time.
  cloud_->clearFaults();
  cloud_->releaseStalls();
  cloud_->clearRequests();
  launch();
  EXPECT_TRUE(waitForMirror(kCloudRows, 60s)) << session_->appLog();
  quitApp();
  EXPECT_EQ(session_->appLog().find("SQLite 打开失败"), std::string::npos) << session_->appLog();

  DatabaseFile file(session_->databaseFile(), false);
  EXPECT_EQ(file.integrity(), "ok");
  // The mirror is the cloud's table: its rows, keys and names, nothing older.
  std::map<std::string, std::string> mirror;
  for (const auto& row : file.rows("SELECT id, song_name || '|' || artist || '|' || key_root || '|' || scale FROM "
                                 "cloud_keys;")) {
    mirror[row[0]] = row[1];
  }
  ASSERT_EQ(mirror.size(), kCloudRows);
  // (The generated rows: root i mod 12 counted from C, major and minor by turns of twelve.)
  for (std::size_t i = 0; i < kCloudRows; i += 997) {
    const std::string n = std::to_string(i);
    const std::string expected = "Song " + n + "|Artist " + std::to_string(i % 997) + "|" + std::to_string(i % 12) +
                                 "|" + ((i / 12) % 2 == 0 ? "Major" : "Minor");
    EXPECT_EQ(mirror["rec" + n], expected) << "rec" << n;
  }
  // The corrections by hand are as they were.
  {
    runtime::SystemClock wallClock;
    KeyDatabase after(session_->dataHome() / "kadenzo", wallClock);
    EXPECT_EQ(after.allManual(), manualBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(Points, KilledSyncTest, ::testing::Values(KillPoint::fetching, KillPoint::writing),
                         [](const ::testing::TestParamInfo<KillPoint>& point) {
                           return point.param == KillPoint::fetching ? std::string("WhileFetching")
                                                                     : std::string("WhileWriting");
                         });

// ---- a settings file cut short ----

TEST_F(FaultJourneyTest, ATruncatedSettingsFileIsKeptAsideAndTheAppStartsOnDefaults) {
  startSession({});
  // The user's settings: the panel hidden and placed elsewhere, a high intensity.
  editSettings([](SettingsStore& s) {
    s.setFloatingVisible(false);
    s.setFloatingFrame(Rect{200, 500, 328, 150});
    s.setIntensity(90);
  });
  const std::string whole = fileText(session_->settingsFile());
  ASSERT_GT(whole.size(), 40u);
  const QRect defaultCorner(1280 - 328 - 24, 24, 328, 150);

  struct Case {
    const char* name;
    std::size_t keptBytes;
  };
  for (const Case& c : {Case{"cut in the middle", whole.size() / 2}, Case{"emptied", 0}}) {
    SCOPED_TRACE(c.name);
    const std::string damaged = whole.substr(0, c.keptBytes);
    std::ofstream(session_->settingsFile(), std::ios::binary | std::ios::trunc) << damaged;

    launch();
    // Defaults: the panel shown, in its corner.
    const auto shown = panel();
    EXPECT_TRUE(session_->waitGeometry(shown, [&](const QRect& r) { return r == defaultCorner; }))
        << session_->geometry(shown).x() << "," << session_->geometry(shown).y();
    quitApp();

    // The damaged file is kept next to the settings, byte for byte, and the log says where.
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(session_->settingsFile().parent_path())) {
      if (entry.path().filename().string().rfind("settings.json.unreadable-", 0) == 0) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fileText(aside.front()), damaged);
    EXPECT_NE(session_->appLog().find(aside.front().string()), std::string::npos) << session_->appLog();
    // What the app stored since is a whole settings file again.
    if (std::filesystem::exists(session_->settingsFile())) {
      const std::string now = fileText(session_->settingsFile());
      EXPECT_TRUE(!now.empty() && now.front() == '{' && now.find_last_of('}') != std::string::npos) << now;
      EXPECT_EQ(now.find("90"), std::string::npos) << now;
    }
    std::filesystem::remove(aside.front());
  }
}

// ---- a settings file the app may not read, and a named pipe in its place ----

// The files of the settings folder, by name.
std::vector<std::string> settingsFolderContents(const AppSession& session) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(session.settingsFile().parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The user's settings may all be in a file the app is not allowed to read (restored from a backup
// with the wrong owner): the app starts on the defaults and writes nothing over it. File
// permissions must apply to the app as to a user, so when the tests run as root the app runs
// without the capabilities that bypass them.
TEST_F(FaultJourneyTest, ASettingsFileTheAppMayNotReadIsKeptByteForByteThroughAStartAndAChange) {
  AppSession::Options options;
  if (::geteuid() == 0) options.launcher = {"setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search"};
  startSession(options);
  editSettings([](SettingsStore& s) {
    s.setFloatingFrame(Rect{200, 500, 328, 150});
    s.setIntensity(90);
  });
  const std::filesystem::path file = session_->settingsFile();
  const std::string whole = fileText(file);
  std::filesystem::permissions(file, std::filesystem::perms::none);

  launch();
  // This run has the defaults: the panel in its corner.
  const auto shown = panel();
  EXPECT_TRUE(session_->waitGeometry(shown, [](const QRect& r) { return r == QRect(1280 - 328 - 24, 24, 328, 150); }))
      << session_->geometry(shown).x() << "," << session_->geometry(shown).y();
  // A change of a setting: the panel hidden from the overview.
  clickMainWindow(QStringLiteral("floatingButton"));
  EXPECT_TRUE(session_->waitViewable(shown, false));
  quitApp();

  EXPECT_NE(session_->appLog().find("the settings file " + file.string() + " could not be read (Permission denied)"),
            std::string::npos)
      << session_->appLog();
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(fileText(file), whole);
  EXPECT_EQ(settingsFolderContents(*session_), std::vector<std::string>{"settings.json"});
}

TEST_F(FaultJourneyTest, ANamedPipeInTheSettingsFilesPlaceIsSetAsideWithoutHoldingUpTheStart) {
  startSession({});
  const std::filesystem::path file = session_->settingsFile();
  std::filesystem::create_directories(file.parent_path());
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);

  launch();
  quitApp();

  const std::vector<std::string> names = settingsFolderContents(*session_);
  ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
  EXPECT_EQ(names[0], "settings.json");
  EXPECT_EQ(std::filesystem::symlink_status(file).type(), std::filesystem::file_type::regular);
  const std::filesystem::path aside = file.parent_path() / names[1];
  EXPECT_EQ(aside.filename().string().rfind("settings.json.unreadable-", 0), 0u);
  EXPECT_EQ(std::filesystem::symlink_status(aside).type(), std::filesystem::file_type::fifo);
  EXPECT_NE(session_->appLog().find(aside.string()), std::string::npos) << session_->appLog();
}

// Users who keep their dotfiles in a folder of their own link the settings file there: the app
// reads the settings through the link and writes its changes to the file the link leads to, and
// the link stays.
TEST_F(FaultJourneyTest, ASettingsFileBehindASymbolicLinkIsReadAndWrittenThroughIt) {
  startSession({});
  editSettings([](SettingsStore& s) {
    s.setFloatingFrame(Rect{200, 500, 328, 150});
    s.setIntensity(90);
  });
  const std::filesystem::path file = session_->settingsFile();
  const std::filesystem::path target = folder_.path() / "dotfiles" / "kadenzo-settings.json";
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::rename(file, target);
  std::filesystem::create_symlink(target, file);

  launch();
  // A change of a setting: the panel hidden from the overview.
  const auto shown = panel();
  clickMainWindow(QStringLiteral("floatingButton"));
  EXPECT_TRUE(session_->waitViewable(shown, false));
  quitApp();

  std::error_code notALink;
  EXPECT_EQ(std::filesystem::read_symlink(file, notALink), target) << "the link stays";
  EXPECT_EQ(settingsFolderContents(*session_), std::vector<std::string>{"settings.json"});
  const std::string stored = fileText(target);
  EXPECT_NE(stored.find(R"("pzk.floating.visible": false)"), std::string::npos) << stored;
  EXPECT_NE(stored.find(R"("pzk.intensity": 90.0)"), std::string::npos) << "what was read is kept\n" << stored;
}

// ---- a named pipe in the database's place ----

TEST_F(FaultJourneyTest, ANamedPipeInTheDatabasesPlaceIsSetAsideWithoutHoldingUpTheStart) {
  startSession({});
  const std::filesystem::path file = session_->databaseFile();
  std::filesystem::create_directories(file.parent_path());
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);

  launch();
  quitApp();

  std::vector<std::filesystem::path> aside;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().rfind("kadenzo.sqlite.unreadable-", 0) == 0) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(std::filesystem::symlink_status(aside.front()).type(), std::filesystem::file_type::fifo);
  EXPECT_NE(session_->appLog().find(aside.front().string()), std::string::npos) << session_->appLog();
  // In the pipe's place, the library the app made.
  EXPECT_EQ(std::filesystem::symlink_status(file).type(), std::filesystem::file_type::regular);
  KeyDatabase made(file.parent_path());
  EXPECT_EQ(made.availability(), (KeyDatabase::Availability{KeyDatabase::Access::readWrite, std::nullopt}));
  EXPECT_EQ(made.movedAside(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kadenzo::testing
