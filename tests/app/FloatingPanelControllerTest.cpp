/*
 * Places, moves, resizes, hides and saves a floating panel window, and checks the result against
 * the screen's work area and the settings. The tests drive a real panel through setPosition,
 * simulated mouse input or key events, then read its geometry back. Delayed work runs from the
 * fixture's mainQueue, so time passes for it when a test calls advance(), and a wait can be
 * checked to the millisecond. A frame put into the settings before makeController() decides where
 * the new panel starts. The backend's record of writes shows how often the position was saved,
 * apart from the value the settings return.
 */
#include "app/FloatingPanelController.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QScreen>
#include <QTest>

#include "app/FloatingPanel.h"

using kadenzo::app::FloatingPanel;
#include "persistence/SettingsStore.h"
#include "support/ViewFixture.h"

namespace kadenzo::testing {
namespace {

using namespace std::chrono_literals;

class FloatingPanelControllerTest : public ViewFixture {
 protected:
  // Boots the fixture on the first call only, so a test that builds several controllers keeps the
  // same settings, state and queue between them. settle() comes after construction so that work
  // queued by the constructor is done before the test looks at the panel.
  std::unique_ptr<app::FloatingPanelController> makeController() {
    if (!state) boot();
    auto controller = std::make_unique<app::FloatingPanelController>(engine_, model(), settings, mainQueue);
    settle();
    return controller;
  }
  // Expected positions are worked out from this rectangle rather than written as fixed numbers,
  // because the size and origin of the work area depend on the machine running the tests.
  [[nodiscard]] static QRect visible() { return QGuiApplication::primaryScreen()->availableGeometry(); }
  // Counts writes of the position key alone. Building a controller can already write a corrected
  // position, so tests compare with a count taken afterwards rather than with zero.
  [[nodiscard]] int frameWrites() const {
    return static_cast<int>(std::count(backend.writes.begin(), backend.writes.end(), "pzk.floating.frame"));
  }

  // A fixture member, so it outlives the controllers, which are locals or temporaries of the test
  // body.
  QQmlEngine engine_;
};

TEST_F(FloatingPanelControllerTest, FirstLaunchPutsThePanel24PointsInFromTheTopRightCorner) {
  const auto controller = makeController();
  const QRect frame = controller->panel().geometry();
  // 328 x 150 is the compact size. On a work area at (0, 0) that is 1920 wide, x is 1920 - 328 -
  // 24 = 1568 and y is 24.
  EXPECT_EQ(frame, QRect(visible().x() + visible().width() - 328 - 24, visible().y() + 24, 328, 150));
}

TEST_F(FloatingPanelControllerTest, AStoredPositionIsRestoredOnlyWhenItIsOnAScreen) {
  settings.setFloatingFrame(Rect{40, 60, 328, 150});
  // The controller is a temporary that is gone at the end of this statement, so the next one
  // starts afresh from the settings.
  EXPECT_EQ(makeController()->panel().position(), QPoint(40, 60));

  // Three ways for a stored frame to be unusable: far from any screen, text that is no rectangle,
  // and a rectangle without size. Each must end at the first-launch corner.
  for (const std::string text : {"{{-5000, -5000}, {328, 150}}", "not a rectangle", "{{10, 10}, {0, 0}}"}) {
    SCOPED_TRACE(text);
    backend.values.erase("pzk.floating.frame");
    settings.setFloatingFrame(rectFromString(text));
    EXPECT_EQ(makeController()->panel().position(),
              QPoint(visible().x() + visible().width() - 328 - 24, visible().y() + 24));
  }
}

TEST_F(FloatingPanelControllerTest, AStoredPlaceThatIsNotWhollyInsideTheWorkAreaIsMovedInAtTheExpandedHeightAndStored) {
  const QRect area = visible();
  // QRect::right() and bottom() give the last pixel inside, so one is added to get the edge
  // itself: with x 0 and width 1920, right() is 1919 and the edge 1920.
  const int right = area.right() + 1;
  const int bottom = area.bottom() + 1;
  // The third case shows why the expanded height counts. Stored at bottom - 200, the compact panel
  // ends 50 above the edge, but at a height of 276 it would reach 76 below it, so it is moved up
  // by 76 to bottom - 276.
  struct Case {
    const char* name;
    QPoint stored;
    QPoint placed;
  } cases[] = {
      {"inside, expanded too", {area.x() + 40, area.y() + 60}, {area.x() + 40, area.y() + 60}},
      {"half off the right edge", {right - 164, area.y() + 60}, {right - 328, area.y() + 60}},
      {"compact inside, expanded past the bottom", {area.x() + 40, bottom - 200}, {area.x() + 40, bottom - 276}},
      {"over the top-left corner", {area.x() - 100, area.y() - 50}, {area.x(), area.y()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.setFloatingFrame(Rect{double(c.stored.x()), double(c.stored.y()), 328, 150});
    EXPECT_EQ(makeController()->panel().position(), c.placed);
    // The corrected place is written back at once, with the compact height of 150 although the fit
    // was worked out with 276.
    EXPECT_EQ(settings.floatingFrame(), (Rect{double(c.placed.x()), double(c.placed.y()), 328, 150}));
  }
}

TEST_F(FloatingPanelControllerTest, APanelDroppedPartlyOffTheWorkAreaIsMovedInsideWhenTheDragEnds) {
  settings.setFloatingFrame(Rect{100, 80, 328, 150});
  const auto controller = makeController();
  controller->show();
  FloatingPanel& panel = controller->panel();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  const QRect area = visible();
  // Takes the panel from (100, 80) to 100 pixels short of the last column and row, so most of it
  // hangs over the bottom-right corner.
  const QPoint travel(area.right() - 100 - 100, area.bottom() - 100 - 80);
  QTest::mousePress(&panel, Qt::LeftButton, Qt::NoModifier, QPoint(200, 5));
  QTest::mouseMove(&panel, QPoint(200, 5) + travel);
  EXPECT_EQ(panel.position(), QPoint(100, 80) + travel) << "while dragged, the panel follows the pointer";
  QTest::mouseRelease(&panel, Qt::LeftButton, Qt::NoModifier, QPoint(200, 5) + travel);
  // The panel is pulled back only on release, and far enough up to leave room for the expanded
  // height of 276.
  EXPECT_EQ(panel.position(), QPoint(area.right() + 1 - 328, area.bottom() + 1 - 276));
}

// A move the panel did not make itself (the window manager's Alt+drag or keyboard move, another
// program's request) is checked like its own drag once it has ended: 0.4 s without a further move.
TEST_F(FloatingPanelControllerTest, APanelMovedPartlyOffTheWorkAreaByTheWindowManagerIsMovedInsideOnceTheMoveEnds) {
  settings.setFloatingFrame(Rect{100, 80, 328, 150});
  const auto controller = makeController();
  FloatingPanel& panel = controller->panel();
  const QRect area = visible();
  const int before = frameWrites();
  // Moved in steps to beyond the bottom-right corner.
  for (const QPoint step : {QPoint(300, 200), QPoint(area.right() - 100, area.bottom() - 50)}) {
    panel.setPosition(step);
    settle();
    // Shorter than the 400 ms wait, so the second move comes before the first has counted as ended
    // and starts the wait again. After the loop 300 ms have passed since the last move, and the
    // 100 ms below complete it.
    mainQueue.advance(300ms);
  }
  EXPECT_EQ(panel.position(), QPoint(area.right() - 100, area.bottom() - 50)) << "not while the moves go on";
  mainQueue.advance(100ms);
  settle();
  const QPoint inside(area.right() + 1 - 328, area.bottom() + 1 - 276);
  EXPECT_EQ(panel.position(), inside);
  // Well past the wait, so a save still pending for the place outside the work area would show up
  // in the count below.
  mainQueue.advance(1s);
  EXPECT_EQ(settings.floatingFrame(), (Rect{double(inside.x()), double(inside.y()), 328, 150}));
  EXPECT_EQ(frameWrites(), before + 1) << "only the place it was moved to is stored";
}

TEST_F(FloatingPanelControllerTest, HoverGrowsThePanelDownwardsAndBackKeepingTheTopEdge) {
  settings.setFloatingFrame(Rect{100, 80, 328, 150});
  const auto controller = makeController();
  // Called directly, without a pointer over the panel. The top stays at y 80 while the height goes
  // from 150 to 276 and back.
  controller->resize(true);
  EXPECT_EQ(controller->panel().geometry(), QRect(100, 80, 328, 276));
  controller->resize(true);  // the same state again changes nothing
  EXPECT_EQ(controller->panel().geometry(), QRect(100, 80, 328, 276));
  controller->resize(false);
  EXPECT_EQ(controller->panel().geometry(), QRect(100, 80, 328, 150));
}

TEST_F(FloatingPanelControllerTest, OnlyThePosition04SecondsAfterTheLastMoveIsSavedAsTheCompactRectangle) {
  const auto controller = makeController();
  const int before = frameWrites();
  controller->panel().setPosition(200, 100);
  mainQueue.advance(300ms);
  controller->panel().setPosition(210, 120);
  controller->resize(true);
  // Counted from the second move: 399 ms is one short of the wait, yet 699 ms after the first
  // move, so no write here proves that the second move replaced the first one's save. The resize
  // in between must not restart the wait either, or the write would not come 1 ms later.
  mainQueue.advance(399ms);
  EXPECT_EQ(frameWrites(), before);
  mainQueue.advance(1ms);
  EXPECT_EQ(frameWrites(), before + 1);
  // Saved compact, with the panel's top edge, even while the panel is expanded.
  EXPECT_EQ(settings.floatingFrame(), (Rect{210, 120, 328, 150}));
}

// Like every setting, a position that does not reach the disk is told in the event log, once for
// a run of moves.
TEST_F(FloatingPanelControllerTest, APositionThatCannotBeStoredIsNamedInTheLog) {
  const auto controller = makeController();
  const std::string reason = "无法在 /config/kadenzo 中创建文件：Permission denied";
  backend.writeError = reason;
  // Two seconds between moves let each position reach its own save attempt. Three attempts fail
  // with the same reason, and the log must still hold a single line.
  for (int x : {200, 220, 240}) {
    controller->panel().setPosition(x, 100);
    mainQueue.advance(2s);
  }
  const auto messages = logMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "⚠️ 设置未能保存（浮窗位置），本次运行内仍然生效：" + reason), 1)
      << ::testing::PrintToString(messages);
}

TEST_F(FloatingPanelControllerTest, APendingSaveIsWrittenAtOnceWhenTheAppEnds) {
  const auto controller = makeController();
  controller->panel().setPosition(300, 200);
  // The queue has not been advanced since the move, so the write can come only from this call. It
  // must also use up the pending save: neither the later second nor another flush may write again.
  controller->flushPendingSave();
  EXPECT_EQ(settings.floatingFrame(), (Rect{300, 200, 328, 150}));
  const int writes = frameWrites();
  mainQueue.advance(1s);
  controller->flushPendingSave();
  EXPECT_EQ(frameWrites(), writes) << "nothing pending: nothing more is written";
}

TEST_F(FloatingPanelControllerTest, EscAndControlWHideThePanelWithoutTouchingTheStoredFlag) {
  const auto controller = makeController();
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    bool hides;
  } cases[] = {
      {Qt::Key_Escape, Qt::NoModifier, true},
      {Qt::Key_W, Qt::ControlModifier, true},
      {Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, true},
      {Qt::Key_W, Qt::NoModifier, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Shown again in each round, because the case before may have hidden the panel.
    controller->show();
    ASSERT_TRUE(controller->panel().isVisible());
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
    // Sent straight to the panel and handled before the call returns, so the test needs no
    // keyboard focus, which the panel's window flags decline.
    QCoreApplication::sendEvent(&controller->panel(), &press);
    EXPECT_EQ(controller->panel().isVisible(), !c.hides);
    EXPECT_TRUE(*state->isFloatingVisible);
  }
}

TEST_F(FloatingPanelControllerTest, DraggingTheBackgroundMovesThePanelByThePointersTravel) {
  settings.setFloatingFrame(Rect{100, 80, 328, 150});
  const auto controller = makeController();
  controller->show();
  FloatingPanel& panel = controller->panel();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  QTest::mousePress(&panel, Qt::LeftButton, Qt::NoModifier, QPoint(200, 5));
  QTest::mouseMove(&panel, QPoint(170, 25));
  // The pointer went from (200, 5) to (170, 25), a travel of (-30, +20), which takes the panel
  // from (100, 80) to (70, 100).
  EXPECT_EQ(panel.position(), QPoint(70, 100));
  QTest::mouseRelease(&panel, Qt::LeftButton, Qt::NoModifier, QPoint(170, 25));
  // Read after the release, since the end of a drag can itself move the panel.
  const QPoint released = panel.position();
  QTest::mouseMove(&panel, QPoint(10, 10));
  EXPECT_EQ(panel.position(), released) << "moving without the button does not move the panel";
}

TEST_F(FloatingPanelControllerTest, LevelAndOpacityFollowTheState) {
  const auto controller = makeController();
  controller->applyAppearance(false, 0.6);
  EXPECT_FALSE(controller->panel().flags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_DOUBLE_EQ(controller->panel().opacity(), 0.6);
  controller->applyAppearance(true, 1.0);
  EXPECT_TRUE(controller->panel().flags().testFlag(Qt::WindowStaysOnTopHint));
  // Checked after the level has been switched both ways: QWindow::setFlags replaces the whole set,
  // so a switch that passed only the stay-on-top hint would lose this one.
  EXPECT_TRUE(controller->panel().flags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

}  // namespace
}  // namespace kadenzo::testing
