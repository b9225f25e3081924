#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/KeyResult.h"
#include "models/KeySignature.h"
#include "support/AppSession.h"
#include "support/CloudStandIn.h"
#include "support/KeyringDaemon.h"
#include "support/MpvPlayer.h"
#include "support/TempDir.h"
#include "support/ViewFixture.h"

class QQmlEngine;
class QQuickWindow;
struct sqlite3;

namespace kadenzo {
class SettingsStore;
}

namespace kadenzo::testing {

using MidiMessage = std::vector<std::uint8_t>;

// The app's key database file on a connection of the test's own (read only while the app runs;
// SQLite serialises the two). A failed call fails the test.
class DatabaseFile {
 public:
  DatabaseFile(const std::filesystem::path& file, bool readOnly);
  ~DatabaseFile();
  DatabaseFile(const DatabaseFile&) = delete;
  DatabaseFile& operator=(const DatabaseFile&) = delete;

  // The rows of a query, each as its columns' texts ("" for NULL).
  std::vector<std::vector<std::string>> rows(const std::string& sql);
  // The first column of the first row, or "".
  std::string single(const std::string& sql);
  // "ok", or what the full integrity check found.
  std::string integrity();

 private:
  sqlite3* handle_ = nullptr;
};

// A user's journey through the real application binary on a private desktop (AppSession), with
// the services around it that the journey needs: the cloud stand-in (its address reaches the app
// through KADENZO_FEISHU_API_BASE), a keyring on the session's bus (so that the cloud secret
// outlives a restart), mpv players on the session's bus, and the app's JACK port with
// jack_midi_dump.
//
// What the user sees is read from the screen against twins: the panel's and the main window's
// views laid out offscreen in this process (same QML module, fonts and style, the panel's twin
// drawn over black as a panel without a compositor is), on a state of the test's own that a check
// sets to what the app should show. An item is shown when the twin's pixels of it are on the
// screen where the twin has it (give or take a few points; in the main window a few lines, for
// rows above it that depend on more of the state). This reads texts and colours exactly, without
// access to the app's insides.
//
// Threads: the test's thread.
class DesktopJourney : public ViewFixture {
 protected:
  // Sets the twins' state to what the app should show.
  using StateEdit = std::function<void(AppState&)>;

  DesktopJourney();
  ~DesktopJourney() override;
  void TearDown() override;

  // ---- services and the app ----
  // The cloud stand-in with these rows; before startSession(), which hands its address to the app.
  void startCloud(std::vector<CloudStandIn::Json> items);
  void startSession(AppSession::Options options);
  // A keyring daemon on the session's bus; the app keeps the cloud secret there.
  void startKeyring();
  // Launches the app (fails the test when it does not come up).
  void launch();
  // Quits the app by SIGTERM; fails the test unless it ended by itself with status 0.
  void quitApp();

  // ---- the profile, while the app is not running ----
  void editSettings(const std::function<void(SettingsStore&)>& edit);
  // The cloud connection stored as the cloud page stores it: the stand-in's document link, app id
  // and the launch-sync flag in the settings file, the app secret in the Secret Service on the
  // session's bus (startKeyring(), or one of the test's own).
  void storeCloudConnection(bool autoSyncOnLaunch);

  // Waits until the app's mirror of the cloud holds `rows` rows after a sync without error (the
  // database read only).
  bool waitForMirror(std::size_t rows, std::chrono::milliseconds timeout);

  // ---- players ----
  // A tagged track in the journey's folder: a quiet tone, or the sound of `source`.
  std::filesystem::path makeTrack(const std::string& name, const std::string& title, const std::string& artist,
                                  const std::filesystem::path& source = {});
  // mpv playing `file` on the session's bus (its sound to the session's PulseAudio server when
  // `audible`), once it shows `title`; none (with a failure) when it does not start.
  MpvPlayer* play(const std::filesystem::path& file, const std::string& title, bool audible = false);

  // ---- what the user sees ----
  AppSession::Window mainWindow();
  // The panel window, once it is shown.
  AppSession::Window panel();
  // A state edit: the key from `source` (none: undecided), analysing or not, MIDI in sync.
  [[nodiscard]] static StateEdit keyFrom(KeySignature key, std::optional<KeySource> source, bool analyzing = false);
  // Waits until the panel shows its items `objectNames` as the twin panel draws them with `edit`
  // applied to the twins' state.
  bool panelShows(const StateEdit& edit, const std::vector<QString>& objectNames,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Where the main window shows its item `objectName` (in the window's coordinates) as its twin
  // draws it with `edit` applied, once it does (found at the same place twice in a row, so that a
  // layout on the move has settled); none when it does not within `timeout`.
  std::optional<QRect> mainWindowShows(const QString& objectName, const StateEdit& edit = {},
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Clicks the main window's item `objectName` where the screen shows it, and the twin's item too,
  // so that the twin follows what the click changes (the page shown, a section opened).
  void clickMainWindow(const QString& objectName);
  // The next check builds the main window's twin anew, as a new launch of the app opens its main
  // window (on its first page).
  void forgetMainTwin();
  // Types `text` (ASCII) into the app's focused control and into the twin's item `objectName`.
  void typeMainWindow(const QString& objectName, const std::string& text);
  // True when the panel's source indicator changes on the screen within `timeout`: its ring pulses
  // while the analysis runs.
  bool indicatorPulses(std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // Opens the tray icon's menu with a right click; false when the icon is not embedded in the
  // tray host or no menu appears.
  bool openTrayMenu();
  // Saves what the screen shows of `window` (and the twins) for whoever reads a failure; the text
  // says where.
  std::string keepScreenshot(AppSession::Window window, const std::string& name);

  // ---- MIDI ----
  [[nodiscard]] std::vector<MidiMessage> midi() const;
  // Waits until `wanted` arrived in this order (others may come between) after the first `from`
  // messages.
  bool waitForMidi(const std::vector<MidiMessage>& wanted, std::size_t from,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The Root and Scale control changes of `key` under the default mapping (channel 1).
  [[nodiscard]] static MidiMessage rootOf(KeySignature key);
  [[nodiscard]] static MidiMessage scaleOf(KeySignature key);
  // The key's Root and Scale, each sent as often as the default mapping repeats them.
  [[nodiscard]] static std::vector<MidiMessage> keyWithRepeats(KeySignature key);
  // Only the Root, as often: the key that follows one of the same mode.
  [[nodiscard]] static std::vector<MidiMessage> rootWithRepeats(KeySignature key);

  TempDir folder_{"kadenzo-journey"};
  std::unique_ptr<CloudStandIn> cloud_;
  std::unique_ptr<AppSession> session_;
  std::unique_ptr<KeyringDaemon> keyring_;
  std::vector<std::unique_ptr<MpvPlayer>> players_;

 private:
  // The twins, made on first use.
  QQuickWindow* mainTwin();
  void loadPanelTwin();
  // The twin's item rectangle in its window; empty (with a failure) when there is none.
  QRect twinRect(QQuickWindow& window, const QString& objectName);

  std::unique_ptr<QQmlEngine> twinEngine_;
  std::unique_ptr<QQuickWindow> mainTwin_;  // made by twinEngine_
};

}  // namespace kadenzo::testing
