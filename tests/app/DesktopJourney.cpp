#include "DesktopJourney.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QCoreApplication>
#include <QKeyEvent>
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
#include "support/EndTest.h"
#include "support/FakeCredentialStore.h"
#include "support/JackMidiDump.h"
#include "support/PulseServer.h"
#include "support/ScreenPatch.h"

namespace kadenzo::testing {

namespace {

using namespace std::chrono_literals;

}  // namespace

// ---- the database file ----

DatabaseFile::DatabaseFile(const std::filesystem::path& file, bool readOnly) {
  // Neither mode creates a missing file, so opening a database the app has not made yet is
  // reported as a failure.
  const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (sqlite3_open_v2(file.c_str(), &handle_, flags, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(handle_);
  }
  // The app may be writing to the same file: a locked database is retried for up to five seconds
  // before a query fails.
  sqlite3_busy_timeout(handle_, 5000);
}

// SQLite can hand out a handle even when opening fails, and it must be closed too; closing a null
// one does nothing.
DatabaseFile::~DatabaseFile() { sqlite3_close_v2(handle_); }

// Runs one statement and returns its rows as text, whatever the column types. On an error the test
// is marked as failed and the rows read so far are returned, so callers must cope with an empty
// result.
std::vector<std::vector<std::string>> DatabaseFile::rows(const std::string& sql) {
  std::vector<std::vector<std::string>> out;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(handle_);
    return out;
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      // The text belongs to SQLite and is valid only until the next step, so it is copied. A NULL
      // column gives a null pointer, from which a string must not be built.
      const auto* text = sqlite3_column_text(statement, c);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    out.push_back(std::move(row));
  }
  // The loop also ends on an error, such as a lock that outlasts the timeout; only SQLITE_DONE
  // means that all rows were read.
  if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(handle_);
  sqlite3_finalize(statement);
  return out;
}

// The first column of the first row. A query without rows gives an empty string, so it cannot be
// told from a NULL value here.
std::string DatabaseFile::single(const std::string& sql) {
  const auto all = rows(sql);
  return all.empty() || all.front().empty() ? std::string() : all.front().front();
}

// SQLite answers with a single row "ok" or with one row per problem. The rows are joined by line
// breaks, so "ok\n" is the sound case and anything else is returned whole for the failure message.
std::string DatabaseFile::integrity() {
  std::string out;
  for (const auto& row : rows("PRAGMA integrity_check;")) out += row.front() + "\n";
  return out == "ok\n" ? "ok" : out;
}

// ---- the journey ----

DesktopJourney::DesktopJourney() = default;

DesktopJourney::~DesktopJourney() = default;

void DesktopJourney::TearDown() {
  // The window was created by the engine and its bindings run in it, so it goes first.
  mainTwin_.reset();
  twinEngine_.reset();
  // The players and the keyring leave the session's bus before it goes; the app goes with the
  // session, the cloud last (the app may still be talking to it).
  players_.clear();
  // An app still running at this point, as after a failed assertion, is killed rather than asked
  // to quit.
  if (session_ && session_->isRunning()) session_->kill();
  keyring_.reset();
  session_.reset();
  cloud_.reset();
}

// ---- services and the app ----

void DesktopJourney::startCloud(std::vector<CloudStandIn::Json> items) {
  std::string error;
  cloud_ = CloudStandIn::start(&error);
  if (!cloud_) endTest("the cloud stand-in did not start: " + error);
  cloud_->setItems(std::move(items));
}

void DesktopJourney::startSession(AppSession::Options options) {
  // The address is read only here, so a cloud started after the session would not be known to the
  // app.
  if (cloud_) options.environment["KADENZO_FEISHU_API_BASE"] = cloud_->baseUrl();
  std::string error;
  session_ = AppSession::start(std::move(options), &error);
  if (!session_) endTest("the session did not start: " + error);
}

void DesktopJourney::startKeyring() {
  ASSERT_TRUE(session_);
  std::string error;
  keyring_ = KeyringDaemon::start(*session_->bus(), &error);
  if (!keyring_) endTest("the keyring did not start: " + error);
}

void DesktopJourney::launch() {
  if (!session_) endTest("no session to launch the app in");
  std::string error;
  if (!session_->launch(&error)) endTest("the app did not launch: " + error);
}

void DesktopJourney::quitApp() {
  ASSERT_TRUE(session_);
  // Not fatal: the test goes on, with the app's log in the message.
  EXPECT_TRUE(session_->quit()) << "the app did not end cleanly\n" << session_->appLog();
}

// ---- the profile ----

void DesktopJourney::editSettings(const std::function<void(SettingsStore&)>& edit) {
  ASSERT_TRUE(session_);
  runtime::SystemClock wallClock;
  platform::FileSettingsBackend fileBackend(session_->settingsFile(), wallClock);
  // The store needs a credential store, but whatever an edit saves there is lost when this
  // function returns.
  FakeCredentialStore noSecrets;
  SettingsStore store(fileBackend, noSecrets);
  edit(store);
  // Written out before returning, so that an app launched next finds the edits in the file.
  fileBackend.flush();
}

void DesktopJourney::storeCloudConnection(bool autoSyncOnLaunch) {
  ASSERT_TRUE(cloud_ && session_);
  // Saved as the page saves it: the settings note that a secret was saved (the store used here
  // keeps it nowhere), and the secret goes to the keyring below.
  editSettings([&](SettingsStore& s) {
    s.setFeishuOverrides(FeishuConfig{cloud_->options().appID, cloud_->options().appSecret, cloud_->baseLink(), "",
                                      autoSyncOnLaunch});
  });
  const auto secretFile = folder_.path() / "secret";
  // The stream is a temporary, closed at the end of this statement, so the file is complete when
  // the tool reads it.
  std::ofstream(secretFile) << cloud_->options().appSecret;
  // The tool gets the path of the file and not the secret itself, and the session's bus address so
  // that it reaches this session's keyring.
  const auto r = runCommand({KADENZO_STORE_SECRET_TOOL, std::string(SettingsKeys::appSecretItem), secretFile.string()},
                            {{"DBUS_SESSION_BUS_ADDRESS", session_->bus()->address()}}, 20s);
  // Removed before the result is checked, so a failed store leaves no secret behind.
  std::filesystem::remove(secretFile);
  ASSERT_EQ(r.exitCode, 0) << "the keyring did not take the secret: " << r.output << "\n"
                           << (keyring_ ? keyring_->logText() : std::string());
}

// Waits until the app's database records a sync without error that cached exactly this many rows.
// An earlier sync with another count does not end the wait.
bool DesktopJourney::waitForMirror(std::size_t rows, std::chrono::milliseconds timeout) {
  return waitUntil(
      [&] {
        // The app creates the database in its own time. The file is opened anew, read-only, on
        // every poll, and only once it exists, since a failed open would fail the test.
        if (!std::filesystem::exists(session_->databaseFile())) return false;
        DatabaseFile file(session_->databaseFile(), true);
        return file.single("SELECT cached_count FROM sync_state WHERE last_sync_at IS NOT NULL AND "
                           "last_error IS NULL;") == std::to_string(rows);
      },
      timeout, 100ms);
}

// ---- players ----

std::filesystem::path DesktopJourney::makeTrack(const std::string& name, const std::string& title,
                                                const std::string& artist, const std::filesystem::path& source) {
  const auto file = folder_.path() / (name + ".ogg");
  std::string error;
  // Without a source a track is generated; with one, the source's sound is used under the new
  // tags.
  const bool made = source.empty() ? makeTaggedTrack(file, title, artist, &error)
                                   : makeTaggedTrackFrom(source, file, title, artist, &error);
  EXPECT_TRUE(made) << error;
  return file;
}

MpvPlayer* DesktopJourney::play(const std::filesystem::path& file, const std::string& title, bool audible) {
  std::string error;
  // Each player gets a folder of its own, numbered by the players kept so far: mpv-0, then mpv-1.
  // A player that fails to start is not kept, so its number is used again.
  const auto home = folder_.path() / ("mpv-" + std::to_string(players_.size()));
  std::filesystem::create_directories(home);
  // Sound needs both the request and a sound server in the session; otherwise the player gets no
  // extra environment.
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
  // Kept until TearDown, which is how long the returned pointer stays valid.
  players_.push_back(std::move(player));
  return players_.back().get();
}

// ---- what the user sees ----

AppSession::Window DesktopJourney::mainWindow() {
  const auto found = session_->findWindow(AppSession::kMainWindowTitle);
  EXPECT_TRUE(found) << "no main window\n" << session_->appLog();
  // Zero stands for no window; callers test for it after the failure has been noted.
  return found.value_or(0);
}

AppSession::Window DesktopJourney::panel() {
  const auto found = session_->findWindow(AppSession::kPanelTitle);
  EXPECT_TRUE(found) << "no panel\n" << session_->appLog();
  if (!found) return 0;
  EXPECT_TRUE(session_->waitViewable(*found)) << "the panel is not shown";
  return *found;
}

// Makes an edit for the twins' state that mirrors what the app should be showing. The values are
// captured by copy, so the edit can be applied later.
DesktopJourney::StateEdit DesktopJourney::keyFrom(KeySignature key, std::optional<KeySource> source, bool analyzing) {
  return [key, source, analyzing](AppState& s) {
    s.currentKey = key;
    s.keySource = source;
    s.isAnalyzing = analyzing;
    s.status = SyncStatus::synced;
  };
}

// Builds the twin on first use and then returns the same window. The state is passed as an initial
// property so that bindings have it from the start.
QQuickWindow* DesktopJourney::mainTwin() {
  if (!mainTwin_) {
    twinEngine_ = std::make_unique<QQmlEngine>();
    QQmlComponent component(twinEngine_.get(), QUrl(QStringLiteral("qrc:/Kadenzo/MainWindow.qml")));
    mainTwin_.reset(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&model())}})));
    if (!mainTwin_) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    const auto real = session_->findWindow(AppSession::kMainWindowTitle);
    // Images are compared pixel by pixel, so the twin needs the real window's size for the same
    // layout. The size is taken once; after a resize, forgetMainTwin makes the next call build a
    // new twin.
    mainTwin_->resize(real ? session_->geometry(*real).size() : QSize(880, 640));
    mainTwin_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(mainTwin_.get()));
  }
  return mainTwin_.get();
}

void DesktopJourney::forgetMainTwin() {
  mainTwin_.reset();
  twinEngine_.reset();
}

void DesktopJourney::loadPanelTwin() {
  // The panel's twin is loaded once; later calls keep it along with its state.
  if (item(QStringLiteral("floatingView"))) return;
  load(QStringLiteral("FloatingView"));
  // A panel without a compositor: its translucent background over black.
  window().setColor(Qt::black);
}

QRect DesktopJourney::twinRect(QQuickWindow& twin, const QString& objectName) {
  const QQuickItem* found = findNamedItem(twin.contentItem(), objectName);
  if (!found) {
    ADD_FAILURE() << "the twin has no item named " << objectName.toStdString();
    return {};
  }
  // Rounded outwards to whole pixels: an item from x 10.4 to 30.6 gives a rectangle from 10 to 31,
  // so its edges are not cut off.
  return found->mapRectToScene(QRectF(0, 0, found->width(), found->height())).toAlignedRect();
}

// Applies the edit to the twin, cuts out the named items and waits until a single capture of the
// panel holds them all. Items seen only in different captures do not count.
bool DesktopJourney::panelShows(const StateEdit& edit, const std::vector<QString>& objectNames,
                                std::chrono::milliseconds timeout) {
  loadPanelTwin();
  if (edit) edit(*state);
  const QImage twin = grab();
  struct Patch {
    QString name;
    QRect place;
    QImage pixels;
  };
  std::vector<Patch> patches;
  for (const QString& name : objectNames) {
    const QRect place = twinRect(window(), name);
    if (place.isEmpty()) return false;
    patches.push_back({name, place, twin.copy(place)});
  }
  const AppSession::Window shown = panel();
  QImage screen;
  const bool all = waitUntil(
      [&] {
        screen = session_->capture(shown);
        return std::all_of(patches.begin(), patches.end(), [&](const Patch& p) {
          // Each piece may lie up to three pixels from its place in the twin: for one at (20, 40),
          // x runs from 17 to 23 and y from 37 to 43.
          return findScreenPatch(screen, p.pixels, QRect(p.place.topLeft() - QPoint(3, 3), QSize(7, 7))).has_value();
        });
      },
      timeout, 100ms);
  if (!all) {
    // Searches the last capture again to name the items that are missing from it.
    for (const Patch& p : patches) {
      if (!findScreenPatch(screen, p.pixels, QRect(p.place.topLeft() - QPoint(3, 3), QSize(7, 7)))) {
        ADD_FAILURE() << "the panel does not show " << p.name.toStdString() << " as its twin does";
      }
    }
    twin.save(QString::fromStdString((std::filesystem::temp_directory_path() / "kadenzo-journey-panel-twin.png").string()));
    ADD_FAILURE() << keepScreenshot(shown, "panel") << " (its twin: kadenzo-journey-panel-twin.png)";
  }
  return all;
}

// Returns where the item stands in the real main window, or nothing if it is not found at rest in
// time. It notes no failure for an item missing on screen, so callers decide what that means.
std::optional<QRect> DesktopJourney::mainWindowShows(const QString& objectName, const StateEdit& edit,
                                                     std::chrono::milliseconds timeout) {
  QQuickWindow* twin = mainTwin();
  if (!twin) return std::nullopt;
  if (edit) edit(*state);
  settle();
  const QImage twinImage = twin->grabWindow();
  const QRect place = twinRect(*twin, objectName);
  const AppSession::Window main = mainWindow();
  if (place.isEmpty() || !main) return std::nullopt;
  const QImage patch = twinImage.copy(place);
  // Six pixels either way across and 80 up or down, since the real page may be scrolled or laid
  // out a little differently in height from the twin.
  const QRect around(place.topLeft() - QPoint(6, 80), QSize(13, 161));
  std::optional<QPoint> found;
  std::optional<QPoint> before;
  waitUntil(
      [&] {
        // A place counts only when two captures in a row agree on it, so an item still moving is
        // not taken for settled.
        before = found;
        found = findScreenPatch(session_->capture(main), patch, around);
        return found && found == before;
      },
      timeout, 150ms);
  // Tested again because the wait may have run out with an old or unconfirmed place.
  if (!found || found != before) return std::nullopt;
  return QRect(*found, place.size());
}

void DesktopJourney::clickMainWindow(const QString& objectName) {
  const auto shown = mainWindowShows(objectName);
  const AppSession::Window main = mainWindow();
  ASSERT_TRUE(shown && main) << "the main window does not show " << objectName.toStdString() << "\n"
                             << keepScreenshot(main, "missing-" + objectName.toStdString());
  // From window to screen coordinates: a window at (100, 50) with the item's centre at (30, 30) is
  // clicked at (130, 80).
  const QPoint at = session_->geometry(main).topLeft() + shown->center();
  session_->xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y())});
  session_->xdotool({"click", "1"});
  // The same click on the twin, so that it changes page or focus as the app does and later
  // comparisons still match.
  QTest::mouseClick(mainTwin_.get(), Qt::LeftButton, Qt::NoModifier, twinRect(*mainTwin_, objectName).center());
  settle();
}

void DesktopJourney::typeMainWindow(const QString& objectName, const std::string& text) {
  // These keys go to whatever has the focus on the real screen; the object name only picks the
  // twin's field. The real field must therefore be focused beforehand, for example by
  // clickMainWindow.
  session_->xdotool({"type", "--delay", "10", text});
  QQuickWindow* twin = mainTwin();
  QQuickItem* field = twin ? findNamedItem(twin->contentItem(), objectName) : nullptr;
  ASSERT_TRUE(field) << objectName.toStdString();
  field->forceActiveFocus();
  for (const QChar c : QString::fromStdString(text)) {
    // The events carry the character as text with no key code, which is enough for a text field to
    // insert it and works for characters without a key of their own.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(twin, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(twin, &release);
  }
  settle();
}

bool DesktopJourney::indicatorPulses(std::chrono::milliseconds timeout) {
  loadPanelTwin();
  // Four pixels are added on each side to take in what is drawn around the indicator. Any change
  // from the first capture counts as a pulse.
  const QRect region = twinRect(window(), QStringLiteral("sourceIndicator")).adjusted(-4, -4, 4, 4);
  const AppSession::Window shown = panel();
  const QImage first = session_->capture(shown).copy(region);
  return waitUntil([&] { return session_->capture(shown).copy(region) != first; }, timeout, 50ms);
}

bool DesktopJourney::openTrayMenu() {
  const auto trayers = session_->windowsOfClass("trayer");
  if (trayers.empty()) return false;
  std::vector<AppSession::Window> icons;
  if (!waitUntil(
          [&] {
            // The tray embeds the app's icon some time after it starts, so the search inside the
            // tray is repeated.
            icons = session_->windowsOfClass("kadenzo", trayers.front());
            return !icons.empty();
          },
          10s)) {
    return false;
  }
  const auto viewablePopups = [&] {
    int n = 0;
    for (const auto w : session_->windowsOfClass("kadenzo")) n += session_->isViewable(w) ? 1 : 0;
    return n;
  };
  // The app's other visible windows are counted as well, so the menu is recognised by the count
  // rising above this number.
  const int before = viewablePopups();
  const QRect icon = session_->geometry(icons.front());
  session_->xdotool({"mousemove", std::to_string(icon.center().x()), std::to_string(icon.center().y())});
  session_->xdotool({"click", "3"});
  return waitUntil([&] { return viewablePopups() > before; }, 5s);
}

std::string DesktopJourney::keepScreenshot(AppSession::Window window, const std::string& name) {
  // Kept past the test's folder for whoever reads the failure.
  const auto kept = std::filesystem::temp_directory_path() / ("kadenzo-journey-" + name + ".png");
  session_->capture(window).save(QString::fromStdString(kept.string()));
  if (mainTwin_) {
    mainTwin_->grabWindow().save(QString::fromStdString(
        (std::filesystem::temp_directory_path() / ("kadenzo-journey-" + name + "-main-twin.png")).string()));
  }
  return "screenshot: " + kept.string();
}

// ---- MIDI ----

std::vector<MidiMessage> DesktopJourney::midi() const {
  return session_ && session_->midiDump() ? session_->midiDump()->messages() : std::vector<MidiMessage>{};
}

// The wanted messages must come in this order from index `from` on, but others may stand between
// them: A, X, B satisfies A, B. Each poll scans again from `from`, and an empty list is met at
// once.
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
  // 0xB0 is a control change on the first MIDI channel. Number and value come from the default
  // mapping, so the expectation holds only while the app uses that mapping.
  return {0xB0, static_cast<std::uint8_t>(macro.rootCC),
          static_cast<std::uint8_t>(MacroCCStrategy::rootValue(key.root, macro))};
}

MidiMessage DesktopJourney::scaleOf(KeySignature key) {
  const MacroControlConfig macro = MIDIMapping::defaultMapping().macro;
  return {0xB0, static_cast<std::uint8_t>(macro.scaleCC),
          static_cast<std::uint8_t>(MacroCCStrategy::scaleValue(key.mode, macro))};
}

// Root and scale alternate within each repeat: a repeat count of 2 gives root, scale, root, scale,
// and not two roots followed by two scales.
std::vector<MidiMessage> DesktopJourney::keyWithRepeats(KeySignature key) {
  std::vector<MidiMessage> out;
  for (int i = 0; i < MIDIMapping::defaultMapping().macro.repeatCount; ++i) {
    out.push_back(rootOf(key));
    out.push_back(scaleOf(key));
  }
  return out;
}

// The root message alone, as often as the default mapping repeats it, with no scale message
// between.
std::vector<MidiMessage> DesktopJourney::rootWithRepeats(KeySignature key) {
  return std::vector<MidiMessage>(static_cast<std::size_t>(MIDIMapping::defaultMapping().macro.repeatCount),
                                  rootOf(key));
}

}  // namespace kadenzo::testing
