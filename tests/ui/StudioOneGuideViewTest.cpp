// The set-up guide follows the live mapping, key, intensity and broadcast flag.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "MainWindowFixture.h"

namespace kadenzo::testing {
namespace {

// Each test starts from a booted application state with the guide page already loaded, so a test
// only changes state and reads the texts back by object name.
class StudioOneGuideViewTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    boot();
    // The fraction tells two roundings apart. The row shows the percentage truncated to 63, but
    // its controller value comes from the full number: 63.9 × 127 / 100 is 81.15, shown as 81,
    // whereas 63 would give 80.
    state->intensity = 63.9;
    ASSERT_TRUE(loadPage(QStringLiteral("StudioOneGuideView")));
  }
};

TEST_F(StudioOneGuideViewTest, DefaultMapping) {
  EXPECT_EQ(text(QStringLiteral("chipSourceText")), QString::fromUtf8("虚拟 MIDI 源\nKadenzo"));
  EXPECT_TRUE(text(QStringLiteral("guideStep0")).contains(QString::fromUtf8("（默认 Kadenzo）")));
  EXPECT_TRUE(text(QStringLiteral("guideStep1")).contains(QString::fromUtf8("接收自选 Kadenzo，**MIDI 通道只勾 1**")));
  EXPECT_TRUE(text(QStringLiteral("guideStep2")).endsWith(QString::fromUtf8("「扫动 CC#20」，让 Knob 学到 Root。")));
  EXPECT_TRUE(text(QStringLiteral("guideStep3")).endsWith(QString::fromUtf8("CC#22。")));
  EXPECT_TRUE(text(QStringLiteral("guideStep5")).contains(QString::fromUtf8("学习 CC#24（")));
  EXPECT_EQ(text(QStringLiteral("rootRowValue")), QStringLiteral("CC#20"));
  // Twelve roots spread over 0 to 127 leave eleven gaps. A is index 9 counting from C, and 9 × 127
  // / 11 is 103.9, which rounds to 104.
  EXPECT_EQ(text(QStringLiteral("rootRowDetail")), QString::fromUtf8("12 档，现在 A Minor → 104"));
  EXPECT_EQ(text(QStringLiteral("scaleRowValue")), QStringLiteral("CC#22"));
  // Three entries sit at 0, 63.5 and 127, so the middle one rounds to 64.
  EXPECT_EQ(text(QStringLiteral("scaleRowDetail")), QString::fromUtf8("3 项等分，Major=64 / Minor=127"));
  EXPECT_EQ(text(QStringLiteral("intensityRowValue")), QStringLiteral("CC#24"));
  EXPECT_EQ(text(QStringLiteral("intensityRowDetail")), QString::fromUtf8("63% → 81"));
  EXPECT_EQ(text(QStringLiteral("channelRowValue")), QStringLiteral("1"));
}

TEST_F(StudioOneGuideViewTest, FollowsAChangedMappingWithoutAnyOtherAction) {
  // This is a local copy, so the edits below reach the state only when the whole mapping is
  // assigned back and committed. The page is not reloaded afterwards.
  MIDIMapping mapping = *state->mapping;
  mapping.macro.rootCC = 30;
  mapping.macro.scaleCC = 31;
  mapping.macro.channel = 5;
  mapping.intensity.ccNumber = 40;
  state->mapping = mapping;
  state->commitMapping();
  state->updateVirtualSourceName("Voice Bus");
  state->selectTuningPlugin(TuningPluginPreset::all[0]);
  state->manuallyCorrect(KeySignature{PitchClass::D, KeyMode::major});
  // Work queued on the main queue has to run before the view settles, or the texts could be read
  // too early.
  mainQueue.runPending();
  settle();

  EXPECT_EQ(text(QStringLiteral("chipSourceText")), QString::fromUtf8("虚拟 MIDI 源\nVoice Bus"));
  EXPECT_TRUE(text(QStringLiteral("guideStep0")).contains(QString::fromUtf8("（默认 Voice Bus）")));
  EXPECT_TRUE(text(QStringLiteral("guideStep1")).contains(QString::fromUtf8("接收自选 Voice Bus，")));
  EXPECT_TRUE(text(QStringLiteral("guideStep2")).contains(QString::fromUtf8("「扫动 CC#30」")));
  EXPECT_TRUE(text(QStringLiteral("guideStep3")).endsWith(QString::fromUtf8("CC#31。")));
  EXPECT_TRUE(text(QStringLiteral("guideStep5")).contains(QString::fromUtf8("学习 CC#40（")));
  // D is index 2, and 2 × 127 / 11 is 23.09, hence 23.
  EXPECT_EQ(text(QStringLiteral("rootRowDetail")), QString::fromUtf8("12 档，现在 D Major → 23"));
  EXPECT_TRUE(text(QStringLiteral("scaleRowDetail")).startsWith(QString::fromUtf8("Auto-Tune Pro 29 项，Major=")));
  EXPECT_EQ(text(QStringLiteral("channelRowValue")), QStringLiteral("5"));

  // The mapping still holds channel 5, so the flag takes precedence over it in this row.
  state->broadcastAllChannels = true;
  settle();
  EXPECT_EQ(text(QStringLiteral("channelRowValue")), QString::fromUtf8("1–16 广播"));
}

// Tab reaches the guide, which then scrolls from the keyboard: the arrows by a line, Page Up and
// Page Down by what the view shows less a line, Home and End to its ends.
TEST_F(StudioOneGuideViewTest, TheKeyboardScrollsTheGuide) {
  // Loading again at a height of 300 makes the guide overflow, which the scrolling below depends
  // on.
  ASSERT_TRUE(loadPage(QStringLiteral("StudioOneGuideView"), QSize(900, 300)));
  window().requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  QTest::keyClick(&window(), Qt::Key_Tab);
  settle();
  QQuickItem* scroll = need(QStringLiteral("guideScroll"));
  ASSERT_TRUE(scroll->hasActiveFocus());
  auto* area = scroll->property("contentItem").value<QQuickItem*>();
  ASSERT_TRUE(area);
  // The largest scroll offset is the content height less the visible height.
  const double end = area->property("contentHeight").toDouble() - area->height();
  // More than one further view of content must remain, so that Page Down from one line lands short
  // of the end and its full step can be measured.
  ASSERT_GT(end, area->height()) << "the guide must be taller than the view";
  const auto y = [&] { return area->property("contentY").toDouble(); };
  const auto press = [&](Qt::Key key) {
    QTest::keyClick(&window(), key);
    settle();
  };

  press(Qt::Key_Down);
  // The line step is measured here rather than fixed, and later expectations are built from it;
  // the bounds only keep it plausible.
  const double line = y();
  EXPECT_GT(line, 10);
  EXPECT_LT(line, 60);
  press(Qt::Key_Down);
  EXPECT_DOUBLE_EQ(y(), 2 * line);
  press(Qt::Key_Up);
  EXPECT_DOUBLE_EQ(y(), line);
  press(Qt::Key_PageDown);
  // The start is one line down and the step is the height less a line, so the offset equals the
  // view height.
  EXPECT_DOUBLE_EQ(y(), line + area->height() - line);
  press(Qt::Key_PageUp);
  EXPECT_DOUBLE_EQ(y(), line);
  press(Qt::Key_End);
  EXPECT_DOUBLE_EQ(y(), end);
  // At the end both keys must leave the offset clamped, as Up must at the top.
  press(Qt::Key_PageDown);
  press(Qt::Key_Down);
  EXPECT_DOUBLE_EQ(y(), end);
  press(Qt::Key_Home);
  EXPECT_DOUBLE_EQ(y(), 0);
  press(Qt::Key_Up);
  EXPECT_DOUBLE_EQ(y(), 0);
}

}  // namespace
}  // namespace kadenzo::testing
