// The real application on a private desktop with JACK: a user picks the detection mode on the
// overview, saves a new Root controller number in the mapping editor and re-sends the key; a MIDI
// receiver sees the key on the new controller. By keyboard alone: Tab shows where the focus is, and
// Ctrl+Tab / Ctrl+Shift+Tab switch tabs.
//
// Where to click is learnt from the same main window laid out offscreen in this process at the
// real window's size (same QML, fonts and style), so the test follows layout changes by itself.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "midi/MacroCCStrategy.h"
#include "models/MIDIMapping.h"
#include "persistence/SettingsStore.h"
#include "platform/linux/FileSettingsBackend.h"
#include "runtime/Clock.h"
#include "support/AppSession.h"
#include "support/FakeCredentialStore.h"
#include "support/FocusMarkPixels.h"
#include "support/JackMidiDump.h"
#include "support/ScreenPatch.h"
#include "support/ViewFixture.h"

namespace kadenzo::testing {
namespace {

using namespace std::chrono_literals;

class MainWindowDesktopTest : public ViewFixture {
 protected:
  void TearDown() override {
    probe_.reset();
    session_.reset();
  }

  // The main window as the app builds it, offscreen at `size`.
  void layOut(QSize size) {
    make();
    QQmlComponent component(&probeEngine_, QUrl(QStringLiteral("qrc:/Kadenzo/MainWindow.qml")));
    probe_.reset(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&model())}})));
    ASSERT_TRUE(probe_) << component.errorString().toStdString();
    probe_->resize(size);
    probe_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(probe_.get()));
    settle();
    (void)probe_->grabWindow();
  }
  void probeTab(int index) {
    QQuickItem* tabs = findNamedItem(probe_->contentItem(), QStringLiteral("tabs"));
    ASSERT_TRUE(tabs);
    tabs->setProperty("currentIndex", index);
    settle();
    (void)probe_->grabWindow();
  }
  // The twin's item by name, and its rectangle in the window.
  QQuickItem* probeItem(const char* objectName) {
    QQuickItem* found = findNamedItem(probe_->contentItem(), QString::fromLatin1(objectName));
    EXPECT_TRUE(found) << "no item named " << objectName;
    return found;
  }
  static QRect rectOf(const QQuickItem* item) {
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect() : QRect();
  }
  // Where the window on the screen shows the twin's item (its pixels as the twin draws them now,
  // with `margin` points around it), searched `slack` points around the twin's place; none when it
  // does not within a few seconds.
  std::optional<QRect> shownOnScreen(const char* objectName, QPoint slack, int margin = 0) {
    QQuickItem* found = probeItem(objectName);
    if (!found) return std::nullopt;
    const QRect place = rectOf(found).adjusted(-margin, -margin, margin, margin);
    const QImage patch = probe_->grabWindow().copy(place);
    std::optional<QPoint> at;
    waitUntil([&] {
      at = findScreenPatch(session_->capture(main_), patch,
                           QRect(place.topLeft() - slack, QSize(2 * slack.x() + 1, 2 * slack.y() + 1)));
      return at.has_value();
    }, 5s, 100ms);
    if (!at) return std::nullopt;
    return QRect(*at, place.size());
  }
  // Waits until the screen shows the focus mark around `place` (window coordinates) where `rest`
  // did not have it.
  bool markShown(const QImage& rest, const QRect& place) {
    return waitUntil([&] { return focusMarkPixels(rest, session_->capture(main_), place.adjusted(-6, -6, 6, 6)) >= 100; },
                     5s, 100ms);
  }
  std::string keepScreen(const std::string& name) {
    const auto kept = std::filesystem::temp_directory_path() / ("kadenzo-keyboard-" + name + ".png");
    session_->capture(main_).save(QString::fromStdString(kept.string()));
    return "screen: " + kept.string();
  }

  // Moves the real pointer to the centre of the named item and clicks it.
  void clickItem(const char* objectName) {
    QQuickItem* target = findNamedItem(probe_->contentItem(), QString::fromLatin1(objectName));
    ASSERT_TRUE(target) << "no item named " << objectName;
    ASSERT_TRUE(target->isVisible()) << objectName << " is not shown";
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    const QPoint at = main_.topLeft() + centre.toPoint();
    session_->xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y())});
    session_->xdotool({"click", "1"});
  }
  // The settings file as it is now (read only: the app is running).
  template <class T>
  T stored(const std::function<T(SettingsStore&)>& read) {
    runtime::SystemClock wallClock;
    platform::FileSettingsBackend fileBackend(session_->settingsFile(), wallClock);
    FakeCredentialStore noSecrets;
    SettingsStore store(fileBackend, noSecrets);
    return read(store);
  }
  // Control changes the receiver saw with this controller number and value.
  int received(int number, int value) const {
    int n = 0;
    for (const auto& m : session_->midiDump()->messages()) {
      n += m.size() == 3 && (m[0] & 0xF0) == 0xB0 && m[1] == number && m[2] == value ? 1 : 0;
    }
    return n;
  }

  std::unique_ptr<AppSession> session_;
  QRect main_;
  QQmlEngine probeEngine_;
  std::unique_ptr<QQuickWindow> probe_;
};

TEST_F(MainWindowDesktopTest, ModeRootControllerAndResendReachTheMidiReceiver) {
  AppSession::Options options;
  options.jack = true;
  std::string error;
  session_ = AppSession::start(options, &error);
  ASSERT_TRUE(session_) << error;
  {
    // The user had chosen live input last time.
    runtime::SystemClock wallClock;
    platform::FileSettingsBackend fileBackend(session_->settingsFile(), wallClock);
    FakeCredentialStore noSecrets;
    SettingsStore store(fileBackend, noSecrets);
    store.setDetectionMode(DetectionMode::liveAI);
    fileBackend.flush();
  }
  ASSERT_TRUE(session_->launch(&error)) << error;
  const auto window = session_->findWindow(AppSession::kMainWindowTitle);
  ASSERT_TRUE(window);
  ASSERT_TRUE(session_->waitViewable(*window));
  ASSERT_TRUE(waitUntil([&] { return session_->activeWindow() == *window; }, 5s));
  main_ = session_->geometry(*window);
  layOut(main_.size());
  // (The launch's own send of A minor may come before the receiver is connected.)
  const int onOldController = received(20, 104);

  // Overview: the accompaniment player.
  clickItem("modePicker_player");
  EXPECT_TRUE(waitUntil([&] { return stored<DetectionMode>([](SettingsStore& s) { return s.detectionMode(); }) ==
                                     DetectionMode::player; },
                        5s))
      << session_->appLog();

  // Mapping editor: Root on controller 33, saved.
  clickItem("tab3");
  probeTab(3);
  clickItem("editor_rootCCInput");
  session_->xdotool({"key", "--clearmodifiers", "ctrl+a"});
  session_->xdotool({"type", "33"});
  session_->xdotool({"key", "Return"});
  clickItem("saveButton");
  ASSERT_TRUE(waitUntil([&] { return stored<int>([](SettingsStore& s) { return s.mapping().macro.rootCC; }) == 33; }, 5s))
      << session_->appLog();
  // Saving re-sends the key with the new mapping (A minor: Root 104, twice).
  ASSERT_TRUE(waitUntil([&] { return received(33, 104) == 2; }, 5s)) << session_->midiDump()->logText();

  // Overview: "重申基调" sends it once more, on controller 33.
  clickItem("tab0");
  probeTab(0);
  clickItem("reapplyButton");
  EXPECT_TRUE(waitUntil([&] { return received(33, 104) == 4; }, 5s)) << session_->midiDump()->logText();
  EXPECT_EQ(received(20, 104), onOldController) << "nothing more on the old controller";
  EXPECT_TRUE(session_->quit()) << session_->appLog();
}

TEST_F(MainWindowDesktopTest, TabShowsTheFocusMarkAndCtrlTabSwitchesTabs) {
  std::string error;
  session_ = AppSession::start({}, &error);
  ASSERT_TRUE(session_) << error;
  ASSERT_TRUE(session_->launch(&error)) << error;
  const auto window = session_->findWindow(AppSession::kMainWindowTitle);
  ASSERT_TRUE(window);
  ASSERT_TRUE(session_->waitViewable(*window));
  ASSERT_TRUE(waitUntil([&] { return session_->activeWindow() == *window; }, 5s));
  main_ = session_->geometry(*window);
  layOut(main_.size());

  // The overview's first push button, without the mark. (The texts beside and above it follow the
  // state, so it is looked for around the twin's place.)
  const QPoint slack(80, 80);
  ASSERT_TRUE(shownOnScreen("refreshMediaButton", slack, 5)) << keepScreen("no-button");
  const QImage rest = session_->capture(main_);

  // Tab as often as the twin needs to reach it (the tabs come first); then the window shows the
  // button as the twin does, with the mark around it.
  int presses = 0;
  while (probe_->activeFocusItem() != probeItem("refreshMediaButton") && presses < 20) {
    QTest::keyClick(probe_.get(), Qt::Key_Tab);
    ++presses;
  }
  ASSERT_LT(presses, 20) << "Tab does not reach the button in the twin";
  for (int i = 0; i < presses; ++i) session_->xdotool({"key", "--clearmodifiers", "Tab"});
  const auto marked = shownOnScreen("refreshMediaButton", slack, 5);
  ASSERT_TRUE(marked) << "no focus mark on the button\n" << keepScreen("tab");
  EXPECT_GE(focusMarkPixels(rest, session_->capture(main_), *marked), 100) << keepScreen("tab");

  // Ctrl+Tab: the cloud library, its tab with the mark; Ctrl+Shift+Tab: back to the overview.
  probeTab(1);
  session_->xdotool({"key", "--clearmodifiers", "ctrl+Tab"});
  EXPECT_TRUE(shownOnScreen("cloudTitle", QPoint(2, 2))) << "Ctrl+Tab does not show the cloud library\n"
                                                           << keepScreen("ctrl-tab");
  EXPECT_TRUE(markShown(rest, rectOf(probeItem("tab1")))) << keepScreen("ctrl-tab-mark");
  probeTab(0);
  session_->xdotool({"key", "--clearmodifiers", "ctrl+shift+Tab"});
  EXPECT_TRUE(shownOnScreen("overviewTitle", QPoint(2, 2))) << "Ctrl+Shift+Tab does not show the overview\n"
                                                              << keepScreen("ctrl-shift-tab");
  EXPECT_TRUE(markShown(rest, rectOf(probeItem("tab0")))) << keepScreen("ctrl-shift-tab-mark");
  EXPECT_TRUE(session_->quit()) << session_->appLog();
}

// The key corrected by the keyboard alone: Tab reaches the overview's key, Return opens the key
// picker (which then holds the keyboard), Right and Return pick the key after the current one; the
// receiver gets its Root and Scale, and the picker closes.
TEST_F(MainWindowDesktopTest, TheKeyIsCorrectedWithTheKeyboardAlone) {
  AppSession::Options options;
  options.jack = true;
  std::string error;
  session_ = AppSession::start(options, &error);
  ASSERT_TRUE(session_) << error;
  ASSERT_TRUE(session_->launch(&error)) << error;
  const auto window = session_->findWindow(AppSession::kMainWindowTitle);
  ASSERT_TRUE(window);
  ASSERT_TRUE(session_->waitViewable(*window));
  ASSERT_TRUE(waitUntil([&] { return session_->activeWindow() == *window; }, 5s));
  main_ = session_->geometry(*window);
  layOut(main_.size());

  int presses = 0;
  while (probe_->activeFocusItem() != probeItem("keyPickerButton") && presses < 20) {
    QTest::keyClick(probe_.get(), Qt::Key_Tab);
    ++presses;
  }
  ASSERT_LT(presses, 20) << "Tab does not reach the key in the twin";
  for (int i = 0; i < presses; ++i) session_->xdotool({"key", "--clearmodifiers", "Tab"});
  session_->xdotool({"key", "Return"});
  const auto popover = session_->findWindow("手动更正基调", 10s);
  ASSERT_TRUE(popover) << "Return does not open the key picker\n" << keepScreen("no-picker");
  ASSERT_TRUE(session_->waitViewable(*popover));

  // A minor (the key until a song decides one) is highlighted; the next cell is B♭ major.
  session_->xdotool({"key", "--delay", "100", "Right", "Return"});
  const MacroControlConfig macro = MIDIMapping::defaultMapping().macro;
  const int root = MacroCCStrategy::rootValue(PitchClass::ASharp, macro);
  const int scale = MacroCCStrategy::scaleValue(KeyMode::major, macro);
  EXPECT_TRUE(waitUntil([&] { return received(macro.rootCC, root) > 0 && received(macro.scaleCC, scale) > 0; }, 5s))
      << session_->midiDump()->logText();
  EXPECT_TRUE(session_->waitViewable(*popover, false)) << "the picker stays open after the pick";
  EXPECT_EQ(session_->activeWindow(), *window);
  EXPECT_TRUE(session_->quit()) << session_->appLog();
}

}  // namespace
}  // namespace kadenzo::testing
