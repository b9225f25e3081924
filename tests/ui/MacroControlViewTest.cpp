// The macro-control page and its calibration card, with the bytes on the fake MIDI backend and the
// sweeps driven by the manual clock.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <chrono>

#include "MainWindowFixture.h"
#include "models/TextLimit.h"

namespace kadenzo::testing {
namespace {

using std::chrono::milliseconds;

// Each test starts with the page loaded, A minor as the current key and the start-up messages
// taken away. A Cc is channel, controller number and value, so {1, 20, 104} is value 104 on
// controller 20 of channel 1. Sweeps move on when a test advances the queue, which lets a test
// name the exact tick a message belongs to.
class MacroControlViewTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    boot();
    // 50 % of 127 is 63.5, which the tests below expect as 64.
    state->intensity = 50;
    ASSERT_TRUE(loadPage(QStringLiteral("MacroControlView")));
    // Drops what start-up and loading sent, so that the first check in a test sees just its own
    // messages.
    takeSentWithRepeats();
  }

  // One tick of a sweep: what went out during `step`.
  std::vector<Cc> tick(milliseconds step) {
    mainQueue.advance(step);
    settle();
    return takeSent();
  }
};

// Nine values at 180 ms end at 1620 ms; the tenth tick, at 1800 ms, sends the current key again.
// The Root and Scale sweeps run one after the other, so the second also shows that the first left
// nothing running.
TEST_F(MacroControlViewTest, SweepButtonsSendTheirValuesThenRestore) {
  struct Case {
    const char* button;
    int number;
  } cases[] = {{"sweepRootButton", 20}, {"sweepScaleButton", 22}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    click(QString::fromLatin1(c.button));
    EXPECT_EQ(text(QStringLiteral("calibrationText")), QString::fromUtf8("扫动 CC#%1…").arg(c.number));
    EXPECT_TRUE(takeSent().empty()) << "the first value goes out one interval after the start";
    // Steps of 16 up to 112, then 127, the highest value a MIDI data byte can hold.
    for (int value : {0, 16, 32, 48, 64, 80, 96, 112, 127}) {
      EXPECT_EQ(tick(milliseconds(180)), (std::vector<Cc>{{1, c.number, value}})) << value;
    }
    // The tick after the last value puts the plug-in back on the current key.
    mainQueue.advance(milliseconds(180));
    EXPECT_EQ(takeSentWithRepeats(), aMinorWithRepeats());
    settle();
    EXPECT_EQ(text(QStringLiteral("calibrationText")), QString::fromUtf8("扫动结束，已回到 A Minor"));
    EXPECT_TRUE(tick(milliseconds(1000)).empty());
  }

  click(QStringLiteral("sweepIntensityButton"));
  // Six values at 150 ms, then a seventh tick that returns to the user's intensity rather than to
  // a key.
  for (int value : {0, 24, 48, 72, 96, 127}) {
    EXPECT_EQ(tick(milliseconds(150)), (std::vector<Cc>{{1, 24, value}})) << value;
  }
  EXPECT_EQ(tick(milliseconds(150)), (std::vector<Cc>{{1, 24, 64}}));  // the user's 50 % again
  EXPECT_EQ(text(QStringLiteral("calibrationText")), QString::fromUtf8("强度 CC 扫动结束，已回到 50%"));
}

TEST_F(MacroControlViewTest, ResendAndPause) {
  click(QStringLiteral("reapplyKeyButton"));
  EXPECT_EQ(takeSentWithRepeats(), aMinorWithRepeats());

  click(QStringLiteral("macroPauseButton"));
  EXPECT_TRUE(*state->isDetectionPaused);
  EXPECT_EQ(text(QStringLiteral("macroPauseButton")), QString::fromUtf8("恢复检测"));
  EXPECT_EQ(text(QStringLiteral("macroStatusText")), QString::fromUtf8("已暂停"));
  // Pausing leaves the dot green; the MIDI error set further down turns it red.
  EXPECT_TRUE(sameColor(colorOf(QStringLiteral("macroStatusDot")), green()));
  click(QStringLiteral("reapplyKeyButton"));
  EXPECT_TRUE(takeSentWithRepeats().empty()) << "no re-send while paused";
  click(QStringLiteral("macroPauseButton"));
  EXPECT_EQ(text(QStringLiteral("macroPauseButton")), QString::fromUtf8("暂停检测"));

  state->status = SyncStatus::midiError;
  settle();
  EXPECT_TRUE(sameColor(colorOf(QStringLiteral("macroStatusDot")), red()));
}

TEST_F(MacroControlViewTest, OutputCardAndTitlesFollowTheMapping) {
  EXPECT_EQ(text(QStringLiteral("sweepRootButton")), QString::fromUtf8("扫动 CC#20"));
  EXPECT_EQ(text(QStringLiteral("sweepScaleButton")), QString::fromUtf8("扫动 CC#22"));
  EXPECT_EQ(text(QStringLiteral("sweepIntensityButton")), QString::fromUtf8("扫动强度 CC#24（用于 Learn）"));
  // A is pitch class 9, and the value fits 9 × 127 / 11 = 103.9, rounded, for the default 12
  // steps.
  EXPECT_EQ(text(QStringLiteral("rootTileValue")), QStringLiteral("104"));
  EXPECT_EQ(text(QStringLiteral("rootTileDetail")), QString::fromUtf8("CC#20 · A"));
  EXPECT_EQ(text(QStringLiteral("scaleTileDetail")), QString::fromUtf8("CC#22 · 小调"));
  EXPECT_EQ(text(QStringLiteral("channelText")), QStringLiteral("1"));
  EXPECT_EQ(text(QStringLiteral("intensityTitle")), QString::fromUtf8("强度 CC#24"));
  EXPECT_EQ(text(QStringLiteral("intensityValue")), QStringLiteral("64"));
  EXPECT_EQ(text(QStringLiteral("intensityPercent")), QStringLiteral("50%"));
  EXPECT_FALSE(shown(QStringLiteral("calibrationText")));
  EXPECT_TRUE(text(QStringLiteral("setupStep2")).contains(QString::fromUtf8("接收自 = Kadenzo，")));

  // A Root controller edited in the calibration card renames everything at once.
  click(QStringLiteral("calibration_rootCCUp"));
  EXPECT_EQ(state->mapping->macro.rootCC, 21);
  // Changing the controller number re-sends the key, the Root and Scale pair twice over, with 104
  // now on 21 and Scale still on 22.
  EXPECT_EQ(takeSentWithRepeats(), (std::vector<Cc>{{1, 21, 104}, {1, 22, 127}, {1, 21, 104}, {1, 22, 127}}));
  EXPECT_EQ(text(QStringLiteral("sweepRootButton")), QString::fromUtf8("扫动 CC#21"));
  EXPECT_EQ(text(QStringLiteral("rootTileDetail")), QString::fromUtf8("CC#21 · A"));
  EXPECT_TRUE(text(QStringLiteral("setupStep3")).contains(QString::fromUtf8("「扫动 CC#21」")));

  state->broadcastAllChannels = true;
  settle();
  EXPECT_EQ(text(QStringLiteral("channelText")), QString::fromUtf8("1–16 广播"));

  click(QStringLiteral("sendScaleToggle"));
  EXPECT_FALSE(state->mapping->macro.sendScale);
  EXPECT_FALSE(shown(QStringLiteral("scaleTile")));
  // Switching Scale off hides its tile, yet the low end of its range stays editable in the
  // calibration card.
  EXPECT_TRUE(enabled(QStringLiteral("calibration_scaleLow")));
}

TEST_F(MacroControlViewTest, TheLogCardShowsTheTenNewestLines) {
  for (int i = 1; i <= 12; ++i) state->log("行 " + std::to_string(i));
  settle();
  EXPECT_EQ(number(QStringLiteral("recentList"), "count"), 10);
  EXPECT_TRUE(text(QStringLiteral("recentLine0")).endsWith(QString::fromUtf8("行 12")));
  state->log("⚠️ MIDI 未就绪，事件被丢弃");
  settle();
  EXPECT_EQ(number(QStringLiteral("recentList"), "count"), 10);
  EXPECT_TRUE(sameColor(colorOf(QStringLiteral("recentLine0")), orange()));
  // The former newest line has moved down to row 1 in the plain colour, so the warning colour
  // belongs to the line and not to the row.
  EXPECT_TRUE(sameColor(colorOf(QStringLiteral("recentLine1")), secondaryText()));

  // A long line wraps onto as many lines as it needs: the end of the advice is shown.
  state->log("PulseAudio 监视源捕获启动失败：" + text::limitOutsideText(std::string(3000, 'w')) +
             "。请确认 PulseAudio / PipeWire 音频服务正在运行，且默认输出设备提供监视源（monitor）；或切换到回环虚拟声卡捕获。");
  settle();
  // The run of w has no blank to break at, so the wrapping has to break inside a word too.
  EXPECT_GT(number(QStringLiteral("recentLine0"), "lineCount"), 3);
  EXPECT_FALSE(need(QStringLiteral("recentLine0"))->property("truncated").toBool());
}

TEST_F(MacroControlViewTest, CalibrationSteppersStopAtTheirBounds) {
  EXPECT_FALSE(enabled(QStringLiteral("calibration_channelDown")));
  click(QStringLiteral("calibration_channelDown"));
  EXPECT_EQ(state->mapping->macro.channel, 1);
  EXPECT_TRUE(takeSentWithRepeats().empty());

  typeInto(QStringLiteral("calibration_rootStepsInput"), QStringLiteral("30"));
  EXPECT_EQ(text(QStringLiteral("calibration_rootStepsHint")), QString::fromUtf8("请输入 2–24 的整数"));
  // 30 is out of range, so the hint appears and the stored 12 stays; 24 is the upper bound itself,
  // which is stored and leaves no step up.
  EXPECT_EQ(state->mapping->macro.rootSteps, 12);
  typeInto(QStringLiteral("calibration_rootStepsInput"), QStringLiteral("24"));
  EXPECT_EQ(state->mapping->macro.rootSteps, 24);
  EXPECT_FALSE(enabled(QStringLiteral("calibration_rootStepsUp")));

  // The Scale range stores without a re-send, then recomputes Major and Minor (which re-sends).
  click(QStringLiteral("calibration_scaleHighDown"));
  EXPECT_EQ(state->mapping->macro.scaleHigh, 126);
  // Minor sits at the top of the Scale range, so lowering that from 127 to 126 takes it along.
  EXPECT_EQ(state->mapping->macro.minorValue, 126);
  EXPECT_EQ(text(QStringLiteral("minorValue")), QStringLiteral("126"));
}

TEST_F(MacroControlViewTest, ThePluginPickerChoosesPresetsAndCustom) {
  QQuickItem* picker = need(QStringLiteral("pluginPicker"));
  EXPECT_EQ(picker->property("currentIndex").toInt(), 0);
  EXPECT_TRUE(shown(QStringLiteral("calibration_scaleSteps")));

  // Emitting the picker's own signal with an index stands for a choice in its list, without
  // opening it.
  QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 4));  // Waves Tune Realtime
  settle();
  EXPECT_EQ(state->mapping->macro.plugin, "wavestune");
  // The preset brings its own step count, so the field for it is hidden until the custom entry is
  // chosen again.
  EXPECT_EQ(state->mapping->macro.scaleSteps, 44);
  EXPECT_FALSE(shown(QStringLiteral("calibration_scaleSteps")));

  QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 0));  // 自定义
  settle();
  EXPECT_EQ(state->mapping->macro.plugin, "");
  EXPECT_TRUE(shown(QStringLiteral("calibration_scaleSteps")));

  // A plug-in name that matches no entry selects nothing, and the step field shows as it does for
  // the custom entry.
  state->updateMacro(false, [](MacroControlConfig& m) { m.plugin = "gone-plugin"; });
  settle();
  EXPECT_EQ(picker->property("currentIndex").toInt(), -1);
  EXPECT_TRUE(shown(QStringLiteral("calibration_scaleSteps")));
}

TEST_F(MacroControlViewTest, PitchClassCellsShowAndRestoreOverrides) {
  EXPECT_EQ(text(QStringLiteral("cellName2")), QStringLiteral("D"));
  // D is pitch class 2, and 2 × 127 / 11 = 23.1 fits the 23 shown.
  EXPECT_EQ(text(QStringLiteral("cellValue2")), QStringLiteral("23"));
  EXPECT_TRUE(sameColor(colorOf(QStringLiteral("cellName2")), secondaryText()));
  const QColor formulaFill = colorOf(QStringLiteral("cell2"));

  click(QStringLiteral("cellUp2"));
  // Overrides are stored under the pitch class number as text; one step up from the formula's 23
  // is 24.
  EXPECT_EQ(state->mapping->macro.rootOverrides.at("2"), 24);
  EXPECT_EQ(takeSentWithRepeats(), (std::vector<Cc>{{1, 20, 24}})) << "D is not the current root: one message";
  EXPECT_EQ(text(QStringLiteral("cellValue2")), QStringLiteral("24"));
  EXPECT_TRUE(sameColor(colorOf(QStringLiteral("cellName2")), orange()));
  EXPECT_GT(colorOf(QStringLiteral("cell2")).alphaF(), formulaFill.alphaF());

  // Hovering shows the calibrated help; the context menu restores the formula.
  QTest::mouseMove(&window(), need(QStringLiteral("cell2"))->mapToScene(QPointF(4, 4)).toPoint());
  settle();
  EXPECT_EQ(hoverHelpText(), QString::fromUtf8("已手动校准；右键可恢复公式换算"));
  click(QStringLiteral("cell2"), Qt::RightButton);
  ASSERT_TRUE(shown(QStringLiteral("cellRestore2")));
  click(QStringLiteral("cellRestore2"));
  EXPECT_FALSE(state->mapping->macro.rootOverrides.contains("2"));
  EXPECT_TRUE(sameColor(colorOf(QStringLiteral("cellName2")), secondaryText()));
  QTest::mouseMove(&window(), need(QStringLiteral("cell2"))->mapToScene(QPointF(6, 6)).toPoint());
  settle();
  EXPECT_EQ(hoverHelpText(), QString::fromUtf8("公式换算值"));
  click(QStringLiteral("cell2"), Qt::RightButton);
  EXPECT_FALSE(shown(QStringLiteral("cellRestore2"))) << "no menu without an override";

  // On the current root: the message and then the forced pair.
  click(QStringLiteral("cellDown9"));
  // Five messages: the new value 103 for the edited cell, then Root and Scale of the current key
  // twice.
  EXPECT_EQ(takeSentWithRepeats(), (std::vector<Cc>{{1, 20, 103}, {1, 20, 103}, {1, 22, 127}, {1, 20, 103}, {1, 22, 127}}));
  // A second override beside the one on A, so that clearing has more than one to remove.
  click(QStringLiteral("cellUp0"));
  click(QStringLiteral("clearOverridesButton"));
  EXPECT_TRUE(state->mapping->macro.rootOverrides.empty());
  for (int pc = 0; pc < 12; ++pc) EXPECT_TRUE(sameColor(colorOf(QStringLiteral("cellName%1").arg(pc)), secondaryText())) << pc;
}

TEST_F(MacroControlViewTest, MajorAndMinorAdjustersShowStoredValues) {
  click(QStringLiteral("majorUp"));
  EXPECT_EQ(text(QStringLiteral("majorValue")), QStringLiteral("65"));
  click(QStringLiteral("minorUp"));
  // Minor already stands at 127, so a step up changes nothing.
  EXPECT_EQ(text(QStringLiteral("minorValue")), QStringLiteral("127"));
  // 300 is more than a MIDI value can hold; the page shows the stored number as it is, not a
  // limited one.
  state->updateMacro(false, [](MacroControlConfig& m) { m.majorValue = 300; });
  settle();
  EXPECT_EQ(text(QStringLiteral("majorValue")), QStringLiteral("300"));
}

}  // namespace
}  // namespace kadenzo::testing
