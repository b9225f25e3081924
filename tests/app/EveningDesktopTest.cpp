// A singer's evening through the real application binary, every service real and started here: a
// private desktop with a tray host, a JACK server with a MIDI receiver (jack_midi_dump), a
// PulseAudio server whose monitor the app listens to, a keyring, mpv with its MPRIS plug-in, and
// the cloud stand-in. The app starts on an empty profile, is connected to the cloud from its cloud
// page, follows two songs (one from the cloud table, one it has to hear), takes a key picked by
// hand, quits from the tray and, started again, applies the picked key at once.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "DesktopJourney.h"
#include "models/MIDIMapping.h"
#include "support/FileText.h"
#include "support/JackMidiDump.h"
#include "support/JackServer.h"
#include "support/PulseServer.h"

namespace kadenzo::testing {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Song 1 is in the cloud table; song 2 is not, and its sound (a piece whose first half minute is
// clearly in F major) is what the analysis hears.
constexpr const char* kSongOneTitle = "远方的灯";
constexpr const char* kSongOneArtist = "林小雨";
const KeySignature kSongOneKey{PitchClass::E, KeyMode::major};
constexpr const char* kSongTwoTitle = "夜航";
constexpr const char* kSongTwoArtist = "周小北";
constexpr const char* kSongTwoPiece = "mma__aria_barb";
const KeySignature kSongTwoHeard{PitchClass::F, KeyMode::major};
// The user's pick for song 2, and its cell in the picker's popover (from the popover's top-left
// corner: six columns of 56 + 6 points from x 21, rows of 30 + 6 points, each pitch class major
// then minor, so G major is the third cell of the third row).
const KeySignature kSongTwoPicked{PitchClass::G, KeyMode::major};
constexpr QPoint kCellGMajorCentre{173, 128};
constexpr QPoint kKeyLabelCentre{60, 56};
constexpr const char* kPopoverTitle = "手动更正基调";
// How long the stabilizer stays silent after a change of song (the default configuration).
constexpr auto kStartupSilence = 6s;

// All-notes-off (CC 123, value 0) on each of the 16 channels, in channel order, among `messages`.
bool allNotesOffOnEveryChannel(const std::vector<MidiMessage>& messages) {
  int next = 0;
  for (const auto& m : messages) {
    if (m.size() == 3 && m[0] == 0xB0 + next && m[1] == 123 && m[2] == 0) ++next;
    if (next == 16) return true;
  }
  return false;
}

// The Root or Scale control changes (default mapping) among messages[from...].
int keyMessagesSince(const std::vector<MidiMessage>& messages, std::size_t from) {
  const MacroControlConfig macro = MIDIMapping::defaultMapping().macro;
  int n = 0;
  for (std::size_t i = from; i < messages.size(); ++i) {
    const auto& m = messages[i];
    const bool controlChange = m.size() == 3 && (m[0] & 0xF0) == 0xB0;
    n += controlChange && (m[1] == macro.rootCC || m[1] == macro.scaleCC) ? 1 : 0;
  }
  return n;
}

std::string milliseconds(SteadyClock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

class EveningDesktopTest : public DesktopJourney {
 protected:
  // The key stored by hand for a song, as the database holds it now ("<pitch class number>
  // <mode>", "" when none; read only).
  std::string storedManualKey(const std::string& title) {
    DatabaseFile file(session_->databaseFile(), true);
    return file.single("SELECT key_root || ' ' || scale FROM manual_keys WHERE title = '" + title + "';");
  }
  static std::string stored(const KeySignature& key) {
    return std::to_string(key.root.rawValue()) + " " + std::string(key.mode.rawValue());
  }
  // What the compact panel shows of a key and a song.
  bool panelShowsKey(KeySignature key, KeySource source, const char* title, const char* artist,
                     bool analyzing = false) {
    return panelShows(
        [&](AppState& s) {
          keyFrom(key, source, analyzing)(s);
          s.song = SongIdentity{title, artist, std::nullopt, std::nullopt};
        },
        {QStringLiteral("keyPickerText"), QStringLiteral("sourceLabel"), QStringLiteral("statusText"),
         QStringLiteral("sourceTag"), QStringLiteral("compactSongLine")});
  }
};

TEST_F(EveningDesktopTest, ASingersEvening) {
  auto cloudRows = CloudStandIn::generatedItems(200);
  cloudRows.push_back(CloudStandIn::songItem("recSong1", kSongOneTitle, kSongOneArtist, "E", "Major"));
  startCloud(cloudRows);
  AppSession::Options options;
  options.jack = true;
  options.pulse = true;
  options.trayHost = true;
  startSession(options);
  startKeyring();
  std::string error;
  const auto piece = renderCorpusPiece(kSongTwoPiece, 30, &error);
  ASSERT_TRUE(piece) << error;
  const auto songOne = makeTrack("song1", kSongOneTitle, kSongOneArtist);
  const auto songTwo = makeTrack("song2", kSongTwoTitle, kSongTwoArtist, *piece);

  // ---- an empty profile: the main window in front, the panel, the tray icon, the MIDI port ----
  launch();  // (waits for the MIDI port and connects the receiver to it)
  const auto main = mainWindow();
  EXPECT_TRUE(waitUntil([&] { return session_->activeWindow() == main; }, 5s)) << "the main window is not in front";
  const auto shownPanel = panel();
  ASSERT_NE(shownPanel, 0u);
  const auto trayers = session_->windowsOfClass("trayer");
  ASSERT_FALSE(trayers.empty());
  EXPECT_TRUE(waitUntil([&] { return !session_->windowsOfClass("kadenzo", trayers.front()).empty(); }, 10s))
      << "the tray icon is not embedded";

  // ---- the cloud page: the stand-in's link and credentials, saved, a full refresh, a test ----
  clickMainWindow(QStringLiteral("tab1"));
  clickMainWindow(QStringLiteral("advancedSettingsHeader"));
  clickMainWindow(QStringLiteral("appIDField"));
  typeMainWindow(QStringLiteral("appIDField"), cloud_->options().appID);
  clickMainWindow(QStringLiteral("secretField"));
  typeMainWindow(QStringLiteral("secretField"), cloud_->options().appSecret);
  clickMainWindow(QStringLiteral("linkField"));
  typeMainWindow(QStringLiteral("linkField"), cloud_->baseLink());
  clickMainWindow(QStringLiteral("saveOverridesButton"));
  EXPECT_TRUE(mainWindowShows(QStringLiteral("syncReport"))) << "no 已保存";
  ASSERT_TRUE(waitUntil([&] { return fileText(session_->settingsFile()).find(cloud_->baseLink()) != std::string::npos; },
                        10s))
      << "the connection was not saved\n" << keepScreenshot(main, "evening-cloud-page");
  clickMainWindow(QStringLiteral("refreshButton"));
  ASSERT_TRUE(waitForMirror(cloudRows.size(), 30s))
      << "no mirror of the cloud table\n" << session_->appLog() << keepScreenshot(main, "evening-sync");
  clickMainWindow(QStringLiteral("testButton"));
  EXPECT_TRUE(waitUntil([&] { return cloud_->requestCount(CloudStandIn::Endpoint::recordCount) >= 1; }, 10s))
      << "the connection test asked nothing";

  // ---- song 1, from the cloud table ----
  std::size_t from = midi().size();
  MpvPlayer* player = play(songOne, kSongOneTitle);
  ASSERT_TRUE(player);
  const auto songOneShown = SteadyClock::now();
  // Within a poll of the player: Root and Scale with their repeats, and the panel shows the key in
  // the cloud's colour, "云端", the tag "CLOUD" and the song.
  EXPECT_TRUE(waitForMidi(keyWithRepeats(kSongOneKey), from, 5s)) << session_->midiDump()->logText();
  RecordProperty("songOneKeyAfterMs", milliseconds(SteadyClock::now() - songOneShown));
  EXPECT_TRUE(panelShowsKey(kSongOneKey, KeySource::cloud, kSongOneTitle, kSongOneArtist));

  // ---- song 2, unknown to the cloud: silence, then the analysis of what the monitor hears ----
  player->stop();
  from = midi().size();
  const auto songTwoStarted = SteadyClock::now();
  player = play(songTwo, kSongTwoTitle, true);
  ASSERT_TRUE(player);
  // The analysis runs ("AI 分析中", the indicator's ring pulsing) while the previous key stays, in
  // its source's colour.
  EXPECT_TRUE(panelShowsKey(kSongOneKey, KeySource::cloud, kSongTwoTitle, kSongTwoArtist, true));
  EXPECT_TRUE(indicatorPulses()) << keepScreenshot(shownPanel, "evening-song2-analysing");
  // Nothing is sent while the stabilizer's silence lasts (it starts when the app sees the song,
  // after the player started).
  EXPECT_FALSE(waitUntil([&] { return keyMessagesSince(midi(), from) > 0; },
                         std::chrono::duration_cast<std::chrono::milliseconds>(
                             songTwoStarted + kStartupSilence - 500ms - SteadyClock::now())))
      << "a key was sent during the silence: " << session_->midiDump()->logText();
  // The stabilizer locks the heard key: its Root goes out (the Scale is major as before), twice.
  EXPECT_TRUE(waitForMidi(rootWithRepeats(kSongTwoHeard), from, 40s))
      << session_->midiDump()->logText() << session_->appLog();
  RecordProperty("songTwoKeyAfterMs", milliseconds(SteadyClock::now() - songTwoStarted));
  EXPECT_TRUE(panelShowsKey(kSongTwoHeard, KeySource::ai, kSongTwoTitle, kSongTwoArtist));

  // ---- another key picked for song 2 in the panel's picker: sent at once and stored ----
  const QRect compact = session_->geometry(shownPanel);
  from = midi().size();
  const QPoint label = compact.topLeft() + kKeyLabelCentre;
  session_->xdotool({"mousemove", std::to_string(label.x()), std::to_string(label.y())});
  session_->xdotool({"click", "1"});
  const auto popover = session_->findWindow(kPopoverTitle, 5s);
  ASSERT_TRUE(popover) << session_->appLog();
  ASSERT_TRUE(session_->waitViewable(*popover));
  const QPoint cell = session_->geometry(*popover).topLeft() + kCellGMajorCentre;
  session_->xdotool({"mousemove", std::to_string(cell.x()), std::to_string(cell.y())});
  session_->xdotool({"click", "1"});
  EXPECT_TRUE(waitForMidi(rootWithRepeats(kSongTwoPicked), from, 3s))
      << session_->midiDump()->logText();
  EXPECT_TRUE(waitUntil([&] { return storedManualKey(kSongTwoTitle) == stored(kSongTwoPicked); }, 5s))
      << "stored: " << storedManualKey(kSongTwoTitle);
  session_->xdotool({"mousemove", "200", "700"});
  EXPECT_TRUE(panelShowsKey(kSongTwoPicked, KeySource::manual, kSongTwoTitle, kSongTwoArtist));

  // ---- quit from the tray's "退出": every channel silenced before the port goes ----
  player->stop();
  from = midi().size();
  ASSERT_TRUE(openTrayMenu()) << "no tray menu";
  // The menu: "显示 / 隐藏悬浮窗", "打开控制台", separator, "退出" (the last, one step up from the top).
  session_->xdotool({"key", "Up", "Return"});
  const auto status = session_->waitForExit(15s);
  ASSERT_TRUE(status) << "the app did not end\n" << session_->appLog();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  const auto atQuit = midi();
  EXPECT_TRUE(allNotesOffOnEveryChannel(std::vector<MidiMessage>(atQuit.begin() + static_cast<std::ptrdiff_t>(from),
                                                                 atQuit.end())))
      << session_->midiDump()->logText();
  EXPECT_TRUE(session_->jack()->waitForPort(session_->midiPort(), false));

  // ---- started again, song 2 replayed: the picked key at once, without a silence ----
  launch();
  from = midi().size();
  player = play(songTwo, kSongTwoTitle, true);
  ASSERT_TRUE(player);
  const auto replayed = SteadyClock::now();
  EXPECT_TRUE(waitForMidi(keyWithRepeats(kSongTwoPicked), from, 5s)) << session_->midiDump()->logText();
  RecordProperty("replayedKeyAfterMs", milliseconds(SteadyClock::now() - replayed));
  EXPECT_TRUE(panelShowsKey(kSongTwoPicked, KeySource::manual, kSongTwoTitle, kSongTwoArtist));
  quitApp();
}

}  // namespace
}  // namespace kadenzo::testing
