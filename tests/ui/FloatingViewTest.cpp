// The floating panel's content on the application state of fakes, in an offscreen window.

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "support/ViewFixture.h"
#include "ui/items/HoverHelp.h"
#include "ui/items/PopoverWindow.h"

namespace kadenzo::testing {
namespace {

// Colours compared at 8 bits per channel, as they are drawn.
::testing::AssertionResult sameColour(const QColor& actual, const QColor& expected, double alpha = 1.0) {
  // Replaces the alpha of the expected colour, so callers pass the base colour and the drawn
  // opacity separately.
  QColor want = expected;
  want.setAlphaF(static_cast<float>(alpha));
  // QColor stores 16 bits per channel, so its own == could reject two colours that come out the
  // same on screen.
  if (actual.rgba() == want.rgba()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "colour " << actual.name(QColor::HexArgb).toStdString() << ", expected "
                                       << want.name(QColor::HexArgb).toStdString();
}

// Each test starts with the view loaded, analysis off and the pointer outside, which leaves the
// panel compact at a height of 150.
class FloatingViewTest : public ViewFixture {
 protected:
  void SetUp() override {
    boot();
    // The detector of the fixture may report analysis; each test sets what it needs.
    state->isAnalyzing = false;
    // The view has to be loaded before the pointer can be moved over its window. A fatal failure
    // in SetUp also keeps gtest from running the test body.
    ASSERT_TRUE(load(QStringLiteral("FloatingView")));
    pointerAt(kOutside);
  }

  // In window coordinates, up and to the left of the panel's corner.
  static constexpr QPoint kOutside{-40, -40};
  // Lies within the compact height of 150, so it is over the panel in both sizes. The drag test
  // presses here, so no control may cover this spot.
  static constexpr QPoint kOverBackground{160, 95};

  // Settles after the move so that the checks see its effect. Tests that need moves in quick
  // succession call QTest::mouseMove themselves.
  void pointerAt(QPoint where) {
    QTest::mouseMove(&window(), where);
    settle();
  }

  // Reads through QQmlProperty because it resolves grouped names such as "border.color", which
  // QObject::property does not. A missing item yields an invalid colour instead of a null
  // dereference.
  QColor colour(const QString& name, const char* property = "color") {
    QQuickItem* found = need(name);
    return found ? QQmlProperty::read(found, QString::fromLatin1(property)).value<QColor>() : QColor();
  }

  QQuickItem* root() { return window().rootObject(); }
  QObject* backgroundDrag() { return need(QStringLiteral("panelDragArea")); }
};

// One state is carried forward through the stages: nothing decided, analysing, silence counting
// down, log. The source stays empty throughout, which the gray colours and the countdown both
// depend on.
TEST_F(FloatingViewTest, BeforeAnyDecisionEverythingIsGrayAndWaits) {
  state->decisionLog = std::string();
  settle();
  EXPECT_EQ(text("sourceTag"), QStringLiteral("WAIT"));
  EXPECT_EQ(text("sourceLabel"), QString::fromUtf8("待定"));
  EXPECT_EQ(text("keyPickerText"), QStringLiteral("A Minor"));
  EXPECT_EQ(text("decisionLine"), QString::fromUtf8("等待决策…"));
  EXPECT_TRUE(sameColour(colour("sourceLabel"), kGray));
  EXPECT_TRUE(sameColour(colour("sourceDot"), kGray));
  EXPECT_TRUE(sameColour(colour("keyPickerText"), kGray));
  EXPECT_TRUE(sameColour(colour("panelBorder", "border.color"), kGray, 0.30));
  EXPECT_FALSE(need("sourceRing")->isVisible());

  // While analysing the label says so, and the ring appears.
  state->isAnalyzing = true;
  settle();
  EXPECT_EQ(text("sourceLabel"), QString::fromUtf8("AI 分析中"));
  EXPECT_EQ(text("sourceTag"), QStringLiteral("WAIT"));
  EXPECT_TRUE(need("sourceRing")->isVisible());
  // It pulses: grows and fades as time goes on (the window's clock is the real one).
  QQuickItem* ring = need("sourceRing");
  // The scale at this moment is the baseline, so the check need not know where in its pulse the
  // ring is.
  const qreal firstScale = ring->property("ringScale").toReal();
  // qWaitFor keeps processing events, which lets the animation run, and returns as soon as both
  // conditions hold together; 3000 ms is only the ceiling.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return ring->property("ringScale").toReal() > firstScale && ring->opacity() < 1; }, 3000));

  // The stabilizer's silence after a song change counts down at each snapshot; then the log speaks.
  KeyStabilizer::Snapshot snapshot = KeyStabilizer::Snapshot::idle;
  // A source would win over the countdown, so this part works only while keySource is unset.
  snapshot.silenceRemaining = 2.5;
  state->stabilizerSnapshot = snapshot;
  state->decisionLog = std::string("等待媒体信息…");
  settle();
  EXPECT_EQ(text("decisionLine"), QString::fromUtf8("切歌静默中 2.5s"));
  snapshot.silenceRemaining = 2.0;
  state->stabilizerSnapshot = snapshot;
  settle();
  EXPECT_EQ(text("decisionLine"), QString::fromUtf8("切歌静默中 2.0s"));
  // The log text was set along with the first countdown and has been hidden by it; at 0 it comes
  // through without being set again.
  snapshot.silenceRemaining = 0;
  state->stabilizerSnapshot = snapshot;
  settle();
  EXPECT_EQ(text("decisionLine"), QString::fromUtf8("等待媒体信息…"));
}

// Analysis changes the label, the ring and the strength of the border. The colour, the tag and the
// decision line stay with the manual source.
TEST_F(FloatingViewTest, AnalysingAfterAKeptManualKey) {
  state->currentKey = KeySignature{PitchClass::E, KeyMode::minor};
  state->keySource = KeySource::manual;
  state->isAnalyzing = true;
  settle();
  EXPECT_EQ(text("sourceLabel"), QString::fromUtf8("AI 分析中"));
  EXPECT_TRUE(sameColour(colour("sourceLabel"), kManual));
  EXPECT_TRUE(sameColour(colour("keyPickerText"), kManual));
  EXPECT_EQ(text("sourceTag"), QStringLiteral("MANUAL"));
  // The help follows the label, not the tag it is attached to, so it speaks of the analysis while
  // the tag still says MANUAL.
  EXPECT_EQ(text("sourceTag", "helpText"), QString::fromUtf8("来源：AI 分析中"));
  EXPECT_TRUE(need("sourceRing")->isVisible());
  // The border keeps the source's hue and only its alpha rises, from 0.30 at rest to 0.45 during
  // analysis.
  EXPECT_TRUE(sameColour(colour("panelBorder", "border.color"), kManual, 0.45));
  EXPECT_EQ(text("decisionLine"),
            QString::fromUtf8("手动 · 本地手动记录命中，基调已锁定，不再接受云端 / AI 的波动"));

  state->isAnalyzing = false;
  settle();
  EXPECT_EQ(text("sourceLabel"), QString::fromUtf8("手动"));
  EXPECT_FALSE(need("sourceRing")->isVisible());
  EXPECT_TRUE(sameColour(colour("panelBorder", "border.color"), kManual, 0.30));
}

// Values are cut to whole numbers on their way to the screen: 0.999 shows as 99% and 42.7 as 42,
// both in the percentage and on the knob.
TEST_F(FloatingViewTest, SongLinesValuesAndPercentages) {
  // With an empty title the two song lines differ: the compact one reports nothing recognised, the
  // expanded one shows the artist.
  state->song = SongIdentity{"", "周杰伦", std::nullopt, std::nullopt};
  state->confidence = 0.999;
  state->intensity = 42.7;
  settle();
  EXPECT_EQ(text("compactSongLine"), QString::fromUtf8("未识别到歌曲信息"));
  EXPECT_EQ(text("expandedSongLine"), QString::fromUtf8("周杰伦"));
  EXPECT_EQ(text("confidenceText"), QString::fromUtf8("置信度 99%"));
  EXPECT_EQ(text("intensityText"), QStringLiteral("42%"));
  EXPECT_EQ(text("knobValueText"), QStringLiteral("42"));
  EXPECT_EQ(text("controlNumbers"), QStringLiteral("CC#20/#22"));
  // A minor under the default mapping.
  EXPECT_EQ(text("rootCCValue"), QStringLiteral("104"));
  EXPECT_EQ(text("scaleCCValue"), QStringLiteral("127"));

  state->song = std::nullopt;
  state->confidence = 1.7;
  settle();
  EXPECT_EQ(text("compactSongLine"), QString::fromUtf8("未识别到歌曲信息"));
  EXPECT_EQ(text("expandedSongLine"), QString::fromUtf8("未识别到歌曲 / 音源"));
  // The bar is full, not overfull.
  EXPECT_DOUBLE_EQ(need("confidenceBar")->property("value").toDouble(), 1.0);

  state->song = SongIdentity{"晴天", "周杰伦", std::nullopt, std::nullopt};
  settle();
  EXPECT_EQ(text("compactSongLine"), QString::fromUtf8("晴天 — 周杰伦"));
}

// Follows each button both ways: the click must change the state or reach the shell, and the
// button's symbol and help must then reflect the new state.
TEST_F(FloatingViewTest, ButtonsActAndTheirHelpFollowsTheState) {
  EXPECT_EQ(text("pauseButton", "symbol"), QStringLiteral("pause.fill"));
  EXPECT_EQ(text("pauseButton", "helpText"), QString::fromUtf8("暂停检测"));
  click(QStringLiteral("pauseButton"));
  // Fatal, because the symbol, help and status read next say nothing about the view unless the
  // click has really paused detection.
  ASSERT_TRUE(*state->isDetectionPaused);
  settle();
  EXPECT_EQ(text("pauseButton", "symbol"), QStringLiteral("play.fill"));
  EXPECT_EQ(text("pauseButton", "helpText"), QString::fromUtf8("恢复检测"));
  EXPECT_EQ(text("statusText"), QString::fromUtf8("已暂停"));
  click(QStringLiteral("pauseButton"));
  ASSERT_FALSE(*state->isDetectionPaused);
  settle();
  EXPECT_EQ(text("pauseButton", "symbol"), QStringLiteral("pause.fill"));
  EXPECT_EQ(text("pauseButton", "helpText"), QString::fromUtf8("暂停检测"));

  // The click is expected to lead to liveAI, which holds only from this starting mode.
  ASSERT_EQ(*state->detectionMode, DetectionMode::player);
  EXPECT_EQ(text("modeButton", "helpText"), QString::fromUtf8("切换检测模式：伴奏播放器"));
  click(QStringLiteral("modeButton"));
  EXPECT_EQ(*state->detectionMode, DetectionMode::liveAI);
  settle();
  EXPECT_EQ(text("modeButton", "helpText"), QString::fromUtf8("切换检测模式：AI 实时输入"));

  // Help shows where the pointer rests, and follows a change under it.
  ui::HoverHelp* help =
      engine().singletonInstance<ui::HoverHelp*>(qmlTypeId("Kadenzo", 1, 0, "HoverHelp"));
  // singletonInstance returns null if the type cannot be found or created, and help is
  // dereferenced below.
  ASSERT_NE(help, nullptr);
  QQuickItem* pause = need("pauseButton");
  // Mouse positions are in window coordinates, so the button's centre is mapped out of its own
  // coordinate system first.
  pointerAt(pause->mapToScene(QPointF(pause->width() / 2, pause->height() / 2)).toPoint());
  EXPECT_EQ(help->pendingText(), QString::fromUtf8("暂停检测"));
  // The state is changed directly and the pointer stays put, so the new help text cannot come from
  // entering the button again.
  state->isDetectionPaused = true;
  settle();
  EXPECT_EQ(help->pendingText(), QString::fromUtf8("恢复检测"));
  state->isDetectionPaused = false;
  pointerAt(kOutside);
  EXPECT_EQ(help->pendingText(), QString());

  EXPECT_EQ(text("openMainButton", "helpText"), QString::fromUtf8("展开主窗口"));
  EXPECT_EQ(text("hideButton", "helpText"), QString::fromUtf8("隐藏悬浮窗（Super+Alt+K 再显示）"));
  EXPECT_EQ(text("knob", "helpText"), QString::fromUtf8("滚轮或拖动调节电音强度（向右 / 向上增大）"));
  click(QStringLiteral("openMainButton"));
  click(QStringLiteral("hideButton"));
  // Compares the whole list, so order and number count: the earlier clicks on the pause and mode
  // buttons must not have reached the shell.
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"openMainWindow", "toggleFloating"}));
}

// Guards the handover between neighbours. If a control cleared the help on leaving without regard
// to whose text is there, a late leave would blank what the next control had just set.
TEST_F(FloatingViewTest, HelpFollowsAPointerSweepingStraightFromControlToControl) {
  ui::HoverHelp* help =
      engine().singletonInstance<ui::HoverHelp*>(qmlTypeId("Kadenzo", 1, 0, "HoverHelp"));
  ASSERT_NE(help, nullptr);
  // One move per control, each straight onto the next one, as a quick hand does it.
  for (const char* name : {"pauseButton", "modeButton", "openMainButton", "sourceTag", "hideButton", "knob",
                           "keyMenu", "pauseButton"}) {
    QQuickItem* control = need(QString::fromLatin1(name));
    pointerAt(control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint());
    // The expected text is read from the control itself, so this checks whose help is pending and
    // does not depend on the wording.
    EXPECT_EQ(help->pendingText(), text(QString::fromLatin1(name), "helpText")) << name;
  }
  // Off the controls, onto the panel's background: the last control withdraws its help.
  pointerAt(kOverBackground);
  EXPECT_EQ(help->pendingText(), QString());
}

// While the picker is open, a leave of the panel's window must not collapse it. Once the picker
// closes, the pointer's position decides: 276 high if it is over the panel, 150 if not.
TEST_F(FloatingViewTest, ThePanelStaysExpandedWhileItsKeyPickerIsOpen) {
  // The argument is true when the panel expands and false when it collapses. The spy exists before
  // the first hover, so it records from the first expansion on.
  QSignalSpy reports(root(), SIGNAL(heightChange(bool)));
  // The same pointer serves both rounds, so closing the popover must not destroy it.
  auto* popover = window().contentItem()->findChild<ui::PopoverWindow*>(QStringLiteral("keyPickerPopover"));
  ASSERT_NE(popover, nullptr);
  // Global coordinates, as QCursor needs, taken while the panel is compact. Expanding adds 276 -
  // 150 = 126 to the height, so an offset of 300 stays clear of the larger panel too.
  const QPoint away = window().geometry().bottomRight() + QPoint(300, 300);

  for (const bool pointerBackOverThePanel : {true, false}) {
    SCOPED_TRACE(pointerBackOverThePanel ? "closed over the panel" : "closed away from it");
    pointerAt(kOverBackground);
    ASSERT_EQ(window().height(), 276);
    click(QStringLiteral("keyPickerLabel"));
    ASSERT_TRUE(popover->isOpen());
    // The picker takes hold of the pointer: the panel's window hears that it left.
    QEvent leave(QEvent::Leave);
    // sendEvent delivers at once and does not take ownership, so the event may live on the stack.
    QCoreApplication::sendEvent(&window(), &leave);
    settle();
    EXPECT_EQ(window().height(), 276);
    EXPECT_TRUE(need("expandedSection")->isVisible());

    // The cursor must be in place before close(), because the panel's height afterwards depends on
    // where the pointer is.
    QCursor::setPos(window().screen(), pointerBackOverThePanel ? window().geometry().center() : away);
    popover->close();
    settle();
    EXPECT_EQ(window().height(), pointerBackOverThePanel ? 276 : 150);
    // Brings the panel back to compact after the first round, so the second one begins with an
    // expansion of its own.
    pointerAt(kOutside);
  }
  // The pointer placed by hand also enters and leaves: the reports still strictly alternate.
  ASSERT_GE(reports.count(), 4);
  // Each round expands and collapses at least once, which accounts for the minimum of four. Even
  // indexes must be true and odd ones false, so the same report twice in a row fails.
  for (int i = 0; i < reports.count(); ++i) EXPECT_EQ(reports.at(i).at(0).toBool(), i % 2 == 0) << "report " << i;
}

TEST_F(FloatingViewTest, HoverReportsStrictlyAlternateAndShowTheExpandedSection) {
  QSignalSpy reports(root(), SIGNAL(heightChange(bool)));
  EXPECT_FALSE(need("expandedSection")->isVisible());

  // In and out in quick succession, with repeated moves on either side and no pause between.
  const QPoint path[] = {kOverBackground, {20, 20}, kOutside, {-5, 10}, {300, 40}, kOverBackground, {400, 10},
                         {160, 60},       kOutside, {30, 120}, {31, 121}, {500, 500}, {10, 10}};
  for (const QPoint& p : path) QTest::mouseMove(&window(), p);
  settle();
  ASSERT_GE(reports.count(), 6);
  for (int i = 0; i < reports.count(); ++i) {
    EXPECT_EQ(reports.at(i).at(0).toBool(), i % 2 == 0) << "report " << i;
  }
  // The path ends at (10, 10), inside the panel, so the last report must be an expansion.
  EXPECT_TRUE(reports.last().at(0).toBool());
  EXPECT_TRUE(need("expandedSection")->isVisible());
  EXPECT_EQ(window().height(), 276);

  // Over the controls (the knob, a button, the slider of the expanded section) it stays expanded.
  const int before = reports.count();
  for (const char* name : {"knob", "hideButton", "intensitySlider", "keyPickerLabel"}) {
    QQuickItem* control = need(QString::fromLatin1(name));
    QTest::mouseMove(&window(), control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint());
    settle();
  }
  // A collapse followed at once by an expansion would leave the panel looking right but add two
  // reports, so the count is compared as well as the size.
  EXPECT_EQ(reports.count(), before);

  pointerAt(kOutside);
  // Leaving reports exactly once, even though the pointer has passed over several controls since
  // the panel expanded.
  EXPECT_EQ(reports.count(), before + 1);
  EXPECT_FALSE(reports.last().at(0).toBool());
  EXPECT_FALSE(need("expandedSection")->isVisible());
  EXPECT_EQ(window().height(), 150);
}

// Drags that start on a control belong to that control; the window moves only when the press lands
// on the background.
TEST_F(FloatingViewTest, OnlyTheBackgroundMovesThePanel) {
  QObject* drag = backgroundDrag();
  ASSERT_NE(drag, nullptr);
  QSignalSpy activity(drag, SIGNAL(draggingChanged()));
  const QPoint place = window().position();

  // Press-drag on the knob, on a button and on the key label: the panel stays where it is.
  for (const char* name : {"knob", "pauseButton", "keyPickerLabel"}) {
    SCOPED_TRACE(name);
    QQuickItem* control = need(QString::fromLatin1(name));
    const QPoint start = control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint();
    QTest::mousePress(&window(), Qt::LeftButton, Qt::NoModifier, start);
    // Six steps of 8 pixels end at (-48, -48), the release point. That is well past Qt's usual
    // start-drag distance, so the gesture counts as a drag and not as a click.
    for (int step = 1; step <= 6; ++step) QTest::mouseMove(&window(), start + QPoint(-8 * step, -8 * step));
    QTest::mouseRelease(&window(), Qt::LeftButton, Qt::NoModifier, start + QPoint(-48, -48));
    settle();
    // The signal is checked besides the position because a drag that began and came back to its
    // starting place would show only here.
    EXPECT_EQ(activity.count(), 0);
    EXPECT_EQ(window().position(), place);
  }

  // The same drag on the background moves it.
  QTest::mousePress(&window(), Qt::LeftButton, Qt::NoModifier, kOverBackground);
  for (int step = 1; step <= 3; ++step) QTest::mouseMove(&window(), kOverBackground + QPoint(8 * step, 0));
  QTest::mouseRelease(&window(), Qt::LeftButton, Qt::NoModifier, kOverBackground + QPoint(24, 0));
  settle();
  EXPECT_GE(activity.count(), 1);
  // The points are relative to a window that itself moves during the drag, so only the direction
  // is checked, not a distance of 24. The drag is level, so y must not change.
  EXPECT_GT(window().position().x(), place.x());
  EXPECT_EQ(window().position().y(), place.y());
}

}  // namespace
}  // namespace kadenzo::testing
