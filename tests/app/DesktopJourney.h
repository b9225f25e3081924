#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "models/KeySignature.h"
#include "support/AppSession.h"
#include "support/CloudStandIn.h"
#include "support/KeyringDaemon.h"
#include "support/MpvPlayer.h"
#include "support/TempDir.h"
#include "support/ViewFixture.h"

class QQuickWindow;

namespace kadenzo {
class SettingsStore;
}

namespace kadenzo::testing {

using MidiMessage = std::vector<std::uint8_t>;

// The colours of the key sources as the views draw them (sRGB).
struct SourceColours {
  static QColor cloud() { return QColor::fromRgbF(0.36f, 0.64f, 1.0f); }
  static QColor manual() { return QColor::fromRgbF(0.30f, 0.86f, 0.46f); }
  static QColor ai() { return QColor::fromRgbF(1.0f, 0.78f, 0.24f); }
};

// A user's journey through the real application binary on a private desktop (AppSession), with
// the services around it that the journey needs: the cloud stand-in (its address reaches the app
// through KADENZO_FEISHU_API_BASE), a keyring on the session's bus (so the cloud secret outlives a
// restart), mpv players on the session's bus, and the app's JACK port with jack_midi_dump.
//
// What the user sees is read from the screen: the panel's pixels inside the rectangle of a named
// item, learnt from the same QML laid out offscreen in this process (same module, fonts and style),
// so the checks follow layout changes by themselves. A check asks for enough pixels of one colour
// in that rectangle (the key label and the source tag are drawn in the source's colour): robust
// against anti-aliasing, font hinting and the translucent background, and blind to which text it
// is, which the MIDI bytes tell.
//
// Threads: the test's thread.
class DesktopJourney : public ViewFixture {
 protected:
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
  // and the launch-sync flag in the settings file, the app secret in the keyring (startKeyring()).
  void storeCloudConnection(bool autoSyncOnLaunch);

  // ---- players ----
  // A tagged track in the journey's folder: a quiet tone, or the sound of `source`.
  std::filesystem::path makeTrack(const std::string& name, const std::string& title, const std::string& artist,
                                  const std::filesystem::path& source = {});
  // mpv playing `file` on the session's bus (its sound to the session's PulseAudio server when
  // `audible`), once it shows `title`; none (with a failure) when it does not start.
  MpvPlayer* play(const std::filesystem::path& file, const std::string& title, bool audible = false);

  // ---- what the user sees ----
  // The panel window, once it is shown.
  AppSession::Window panel();
  // The rectangle of the panel's item `objectName` in the panel window's coordinates.
  QRect panelItem(const QString& objectName);
  // The rectangle of the main window's item `objectName` (the overview tab shown), in the main
  // window's coordinates, laid out with `setUp` applied to the offscreen state first (so that
  // items shown only in some states have their place). Grown by 4 pixels on every side: rows
  // above it may differ by a line of text between the offscreen state and the app's.
  QRect mainWindowItem(const QString& objectName, const std::function<void(AppState&)>& setUp = {});
  // Pixels of `image` within `rect` whose channels are all within `tolerance` of `colour`.
  static int pixelsNear(const QImage& image, const QRect& rect, const QColor& colour, int tolerance = 12);
  // Waits until the screen shows at least `minimum` pixels of `colour` inside `rect` of `window`.
  bool waitForColour(AppSession::Window window, const QRect& rect, const QColor& colour, int minimum,
                     std::chrono::milliseconds timeout);
  // The same on the panel, inside its item `objectName`.
  bool waitForPanelColour(const QString& objectName, const QColor& colour, int minimum,
                          std::chrono::milliseconds timeout);
  // Saves what the screen shows of `window` under the journey's folder (for failure messages).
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

  TempDir folder_{"kadenzo-journey"};
  std::unique_ptr<CloudStandIn> cloud_;
  std::unique_ptr<AppSession> session_;
  std::unique_ptr<KeyringDaemon> keyring_;
  std::vector<std::unique_ptr<MpvPlayer>> players_;

 private:
  QQuickItem* probeItem(QQuickWindow& window, const QString& objectName) const;

  std::unique_ptr<QQuickWindow> mainProbe_;
};

}  // namespace kadenzo::testing
