#include "DesktopJourney.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "midi/MacroCCStrategy.h"
#include "models/MIDIMapping.h"
#include "persistence/SettingsStore.h"
#include "platform/linux/FileSettingsBackend.h"
#include "runtime/Clock.h"
#include "support/DBusSession.h"
#include "support/FakeCredentialStore.h"
#include "support/JackMidiDump.h"
#include "support/PulseServer.h"

namespace kadenzo::testing {

namespace {

using namespace std::chrono_literals;

// The item named `objectName` in the visual tree below `from` (itself included), or null.
QQuickItem* findItem(QQuickItem* from, const QString& objectName) {
  if (!from) return nullptr;
  if (from->objectName() == objectName) return from;
  for (QQuickItem* child : from->childItems()) {
    if (QQuickItem* found = findItem(child, objectName)) return found;
  }
  return nullptr;
}

QQmlEngine& probeEngine() {
  // One engine for the offscreen layouts of the whole run (the module's singletons live in it).
  static QQmlEngine* engine = new QQmlEngine();
  return *engine;
}

}  // namespace

DesktopJourney::DesktopJourney() = default;

DesktopJourney::~DesktopJourney() = default;

void DesktopJourney::TearDown() {
  mainProbe_.reset();
  // The players and the keyring leave the session's bus before it goes; the app goes with the
  // session, the cloud last (the app may still be talking to it).
  players_.clear();
  if (session_ && session_->isRunning()) session_->kill();
  keyring_.reset();
  session_.reset();
  cloud_.reset();
}

// ---- services and the app ----

void DesktopJourney::startCloud(std::vector<CloudStandIn::Json> items) {
  std::string error;
  cloud_ = CloudStandIn::start(&error);
  ASSERT_TRUE(cloud_) << error;
  cloud_->setItems(std::move(items));
}

void DesktopJourney::startSession(AppSession::Options options) {
  if (cloud_) options.environment["KADENZO_FEISHU_API_BASE"] = cloud_->baseUrl();
  std::string error;
  session_ = AppSession::start(std::move(options), &error);
  ASSERT_TRUE(session_) << error;
}

void DesktopJourney::startKeyring() {
  ASSERT_TRUE(session_);
  std::string error;
  keyring_ = KeyringDaemon::start(*session_->bus(), &error);
  ASSERT_TRUE(keyring_) << error;
}

void DesktopJourney::launch() {
  ASSERT_TRUE(session_);
  std::string error;
  ASSERT_TRUE(session_->launch(&error)) << error;
}

void DesktopJourney::quitApp() {
  ASSERT_TRUE(session_);
  EXPECT_TRUE(session_->quit()) << "the app did not end cleanly\n" << session_->appLog();
}

// ---- the profile ----

void DesktopJourney::editSettings(const std::function<void(SettingsStore&)>& edit) {
  ASSERT_TRUE(session_);
  runtime::SystemClock wallClock;
  platform::FileSettingsBackend fileBackend(session_->settingsFile(), wallClock);
  FakeCredentialStore noSecrets;
  SettingsStore store(fileBackend, noSecrets);
  edit(store);
  fileBackend.flush();
}

void DesktopJourney::storeCloudConnection(bool autoSyncOnLaunch) {
  ASSERT_TRUE(cloud_ && session_ && keyring_);
  editSettings([&](SettingsStore& s) {
    s.setFeishuOverrides(FeishuConfig{cloud_->options().appID, "", cloud_->baseLink(), "", autoSyncOnLaunch});
  });
  const auto secretFile = folder_.path() / "secret";
  std::ofstream(secretFile) << cloud_->options().appSecret;
  const auto r = runCommand({KADENZO_STORE_SECRET_TOOL, std::string(SettingsKeys::appSecretItem), secretFile.string()},
                            {{"DBUS_SESSION_BUS_ADDRESS", session_->bus()->address()}}, 20s);
  std::filesystem::remove(secretFile);
  ASSERT_EQ(r.exitCode, 0) << "the keyring did not take the secret: " << r.output << "\n" << keyring_->logText();
}

// ---- players ----

std::filesystem::path DesktopJourney::makeTrack(const std::string& name, const std::string& title,
                                                const std::string& artist, const std::filesystem::path& source) {
  const auto file = folder_.path() / (name + ".ogg");
  std::string error;
  const bool made = source.empty() ? makeTaggedTrack(file, title, artist, &error)
                                   : makeTaggedTrackFrom(source, file, title, artist, &error);
  EXPECT_TRUE(made) << error;
  return file;
}

MpvPlayer* DesktopJourney::play(const std::filesystem::path& file, const std::string& title, bool audible) {
  std::string error;
  const auto home = folder_.path() / ("mpv-" + std::to_string(players_.size()));
  std::filesystem::create_directories(home);
  auto player = MpvPlayer::start(*session_->bus(), home, file, &error,
                                 audible && session_->pulse() ? session_->pulse()->clientEnvironment()
                                                              : std::map<std::string, std::string>{});
  if (!player) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  if (!player->waitForTitle(title)) {
    ADD_FAILURE() << "mpv does not show " << title << "\n" << player->logText();
    return nullptr;
  }
  players_.push_back(std::move(player));
  return players_.back().get();
}

// ---- what the user sees ----

AppSession::Window DesktopJourney::panel() {
  const auto found = session_->findWindow(AppSession::kPanelTitle);
  EXPECT_TRUE(found) << "no panel\n" << session_->appLog();
  if (!found) return 0;
  EXPECT_TRUE(session_->waitViewable(*found)) << "the panel is not shown";
  return *found;
}

QQuickItem* DesktopJourney::probeItem(QQuickWindow& window, const QString& objectName) const {
  QQuickItem* found = findItem(window.contentItem(), objectName);
  if (!found) ADD_FAILURE() << "no item named " << objectName.toStdString();
  return found;
}

QRect DesktopJourney::panelItem(const QString& objectName) {
  if (!item(QStringLiteral("floatingView"))) load(QStringLiteral("FloatingView"));
  const QQuickItem* found = need(objectName);
  if (!found) return {};
  return found->mapRectToScene(QRectF(0, 0, found->width(), found->height())).toAlignedRect();
}

QRect DesktopJourney::mainWindowItem(const QString& objectName, const std::function<void(AppState&)>& setUp) {
  if (!state) make();
  if (setUp) setUp(*state);
  if (!mainProbe_) {
    QQmlComponent component(&probeEngine(), QUrl(QStringLiteral("qrc:/Kadenzo/MainWindow.qml")));
    mainProbe_.reset(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&model())}})));
    if (!mainProbe_) {
      ADD_FAILURE() << component.errorString().toStdString();
      return {};
    }
    const auto real = session_->findWindow(AppSession::kMainWindowTitle);
    mainProbe_->resize(real ? session_->geometry(*real).size() : QSize(880, 640));
    mainProbe_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(mainProbe_.get()));
  }
  settle();
  (void)mainProbe_->grabWindow();  // lays out what a frame shows
  const QQuickItem* found = probeItem(*mainProbe_, objectName);
  if (!found) return {};
  return found->mapRectToScene(QRectF(0, 0, found->width(), found->height())).toAlignedRect().adjusted(-4, -4, 4, 4);
}

int DesktopJourney::pixelsNear(const QImage& image, const QRect& rect, const QColor& colour, int tolerance) {
  int n = 0;
  const QRect inside = rect.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
          std::abs(c.blue() - colour.blue()) <= tolerance) {
        ++n;
      }
    }
  }
  return n;
}

bool DesktopJourney::waitForColour(AppSession::Window window, const QRect& rect, const QColor& colour, int minimum,
                                   std::chrono::milliseconds timeout) {
  return waitUntil([&] { return pixelsNear(session_->capture(window), rect, colour) >= minimum; }, timeout, 100ms);
}

bool DesktopJourney::waitForPanelColour(const QString& objectName, const QColor& colour, int minimum,
                                        std::chrono::milliseconds timeout) {
  const QRect rect = panelItem(objectName);
  return !rect.isEmpty() && waitForColour(panel(), rect, colour, minimum, timeout);
}

std::string DesktopJourney::keepScreenshot(AppSession::Window window, const std::string& name) {
  const auto file = folder_.path() / (name + ".png");
  session_->capture(window).save(QString::fromStdString(file.string()));
  // Kept past the test's folder for whoever reads the failure.
  const auto kept = std::filesystem::temp_directory_path() / ("kadenzo-journey-" + name + ".png");
  std::error_code ignored;
  std::filesystem::copy_file(file, kept, std::filesystem::copy_options::overwrite_existing, ignored);
  return "screenshot: " + kept.string();
}

// ---- MIDI ----

std::vector<MidiMessage> DesktopJourney::midi() const {
  return session_ && session_->midiDump() ? session_->midiDump()->messages() : std::vector<MidiMessage>{};
}

bool DesktopJourney::waitForMidi(const std::vector<MidiMessage>& wanted, std::size_t from,
                                 std::chrono::milliseconds timeout) {
  return waitUntil(
      [&] {
        const auto all = midi();
        std::size_t next = 0;
        for (std::size_t i = from; i < all.size() && next < wanted.size(); ++i) {
          if (all[i] == wanted[next]) ++next;
        }
        return next == wanted.size();
      },
      timeout);
}

MidiMessage DesktopJourney::rootOf(KeySignature key) {
  const MacroControlConfig macro = MIDIMapping::defaultMapping().macro;
  return {0xB0, static_cast<std::uint8_t>(macro.rootCC),
          static_cast<std::uint8_t>(MacroCCStrategy::rootValue(key.root, macro))};
}

MidiMessage DesktopJourney::scaleOf(KeySignature key) {
  const MacroControlConfig macro = MIDIMapping::defaultMapping().macro;
  return {0xB0, static_cast<std::uint8_t>(macro.scaleCC),
          static_cast<std::uint8_t>(MacroCCStrategy::scaleValue(key.mode, macro))};
}

std::vector<MidiMessage> DesktopJourney::keyWithRepeats(KeySignature key) {
  std::vector<MidiMessage> out;
  for (int i = 0; i < MIDIMapping::defaultMapping().macro.repeatCount; ++i) {
    out.push_back(rootOf(key));
    out.push_back(scaleOf(key));
  }
  return out;
}

}  // namespace kadenzo::testing
