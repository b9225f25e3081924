/*
 * Runs the application delegate in process and checks its windows and how state changes reach
 * them. Launching shows the main window at once, while the floating panel and the started state
 * come later from the event loop, so tests that touch the panel first wait for isBootstrapped. The
 * support window and the about panel are created on request and reused. The fixture points the
 * environment at a temporary profile before a delegate exists, and every test ends with terminate
 * while the delegate is still alive.
 */
#include "app/AppDelegate.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <algorithm>
#include <QQuickView>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include "app/FloatingPanel.h"
#include "app/FloatingPanelController.h"
#include "app/WindowCoordinator.h"
#include "persistence/SettingsStore.h"
#include "state/AppState.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "ui/items/AppIconItem.h"

namespace kadenzo::testing {
namespace {

// The delegate on the offscreen platform over the real services in a temporary profile (no sound
// server, no JACK, no X display: MIDI and capture report their failures, the hot key is off).
class AppDelegateTest : public ::testing::Test {
 protected:
  // Has to stay the first member: the initializers below build their paths from it. Members are
  // destroyed in reverse, so the variables are released before the folder goes.
  TempDir folder{"kadenzo-delegate"};
  ScopedEnvironment config{"XDG_CONFIG_HOME", (folder.path() / "config").string()};
  ScopedEnvironment data{"XDG_DATA_HOME", (folder.path() / "data").string()};
  ScopedEnvironment pulse{"PULSE_SERVER", "unix:" + (folder.path() / "no-pulse").string()};
  ScopedEnvironment jack{"JACK_NO_START_SERVER", "1"};
  ScopedEnvironment display{"DISPLAY", std::nullopt};
  ScopedEnvironment bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-bus").string()};

  // Launches and waits until launching has ended (panel made, state started).
  static void launchFully(app::AppDelegate& delegate) {
    // A failed assertion here leaves only this helper, not the test that called it. The wait also
    // processes events, without which launching could not finish.
    delegate.launch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.isBootstrapped(); }, 5000));
  }
};

// Follows the two stages of a launch: the window is checked right after launch returns, the
// panel's controller only once bootstrapping has ended.
TEST_F(AppDelegateTest, LaunchShowsTheMainWindowAndStartsTheStateAfterItsFirstFrame) {
  app::AppDelegate delegate;
  EXPECT_FALSE(delegate.isBootstrapped());
  delegate.launch();
  QQuickWindow* main = delegate.windows().mainWindow();
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(main->title(), QStringLiteral("Kadenzo · 控制台"));
  // As large as the screen holds it beside the panel, at most 880 × 640 (the desktop tests check
  // the sizes on real screens).
  EXPECT_LE(main->width(), 880);
  EXPECT_LE(main->height(), 640);
  // The whole window must fit the part of the screen left free by docks and bars, so position
  // counts as well as size.
  EXPECT_TRUE(main->screen()->availableGeometry().contains(main->geometry()));
  EXPECT_EQ(main->minimumSize(), QSize(480, 360));
  EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.isBootstrapped(); }, 5000));
  ASSERT_TRUE(delegate.windows().floatingController());
  EXPECT_TRUE(delegate.windows().floatingController()->panel().isVisible());
  delegate.terminate();
}

// Closing the window only hides it: the pointer taken before the close must still be valid and be
// the one returned after the second request.
TEST_F(AppDelegateTest, ASupportWindowIsMadeOnceAndBroughtBackTheSecondTime) {
  app::AppDelegate delegate;
  delegate.launch();
  delegate.showSupport();
  QQuickView* first = delegate.supportWindow();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->title(), QStringLiteral("联系支持"));
  first->close();
  EXPECT_FALSE(first->isVisible());
  delegate.showSupport();
  EXPECT_EQ(delegate.supportWindow(), first);
  EXPECT_TRUE(first->isVisible());
  delegate.terminate();
}

// The about panel is found among the application's top-level windows by its object name, and its
// texts are read as properties of named children.
TEST_F(AppDelegateTest, TheAboutPanelNamesTheAppAndItsThreeTiers) {
  app::AppDelegate delegate;
  delegate.launch();
  delegate.showAboutPanel();
  const auto windows = QGuiApplication::topLevelWindows();
  const auto about = std::find_if(windows.begin(), windows.end(),
                                  [](const QWindow* w) { return w->objectName() == QStringLiteral("aboutDialog"); });
  // Fatal, because the iterator is dereferenced on the next line.
  ASSERT_NE(about, windows.end());
  EXPECT_TRUE((*about)->isVisible());
  const auto* name = (*about)->findChild<QObject*>(QStringLiteral("aboutName"));
  const auto* description = (*about)->findChild<QObject*>(QStringLiteral("aboutDescription"));
  ASSERT_TRUE(name && description);
  EXPECT_EQ(name->property("text").toString(), QStringLiteral("Kadenzo"));
  EXPECT_TRUE(qobject_cast<const ui::AppIconItem*>((*about)->findChild<QObject*>(QStringLiteral("aboutIcon"))))
      << "the application's icon above its name";
  EXPECT_EQ(description->property("text").toString(),
            QString::fromUtf8("三级基调决策（手动 → 云端曲库 → AI 实时分析），\n通过虚拟 MIDI 源驱动修音插件。"));
  // Shown again, the same panel comes back.
  delegate.showAboutPanel();
  // The earlier list is a snapshot, so a second dialog would only show in a fresh one.
  const auto again = QGuiApplication::topLevelWindows();
  EXPECT_EQ(std::count_if(again.begin(), again.end(),
                          [](const QWindow* w) { return w->objectName() == QStringLiteral("aboutDialog"); }),
            1);
  delegate.terminate();
}

// The toggle acts on the stored flag, not on what is visible. Starting with the flag set and the
// panel hidden, the first toggle gives flag false and panel hidden, the second flag true and panel
// visible.
TEST_F(AppDelegateTest, TheWindowMenuAndTheHideButtonFlipTheStoredFlag) {
  app::AppDelegate delegate;
  launchFully(delegate);
  app::FloatingPanel& panel = delegate.windows().floatingController()->panel();
  ASSERT_TRUE(panel.isVisible());
  // Hidden with Esc, the flag stays set: the next toggle clears it and leaves the panel hidden.
  panel.hide();
  delegate.toggleFloating();
  EXPECT_FALSE(*delegate.state().isFloatingVisible);
  EXPECT_FALSE(panel.isVisible());
  delegate.toggleFloating();
  EXPECT_TRUE(*delegate.state().isFloatingVisible);
  EXPECT_TRUE(panel.isVisible());
  delegate.terminate();
}

// No events are processed between an assignment and its check, so the panel has to be updated
// within the assignment itself.
TEST_F(AppDelegateTest, AppearanceChangesReachThePanelAtOnce) {
  app::AppDelegate delegate;
  launchFully(delegate);
  app::FloatingPanel& panel = delegate.windows().floatingController()->panel();
  delegate.state().isAlwaysOnTop = false;
  EXPECT_FALSE(panel.flags().testFlag(Qt::WindowStaysOnTopHint));
  delegate.state().opacity = 0.5;
  EXPECT_DOUBLE_EQ(panel.opacity(), 0.5);
  // Set back again to show that the window hint follows the state in both directions.
  delegate.state().isAlwaysOnTop = true;
  EXPECT_TRUE(panel.flags().testFlag(Qt::WindowStaysOnTopHint));
  delegate.terminate();
}

}  // namespace
}  // namespace kadenzo::testing
