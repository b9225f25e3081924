// The overview tab and its source badge on the fake-backed state.

#include <gtest/gtest.h>

#include <QQuickItem>

#include "MainWindowFixture.h"
#include "models/TextLimit.h"

namespace kadenzo::testing {
namespace {

// Loads the overview page by itself, without the main window around it, on top of a booted state.
// Tests write to the state's properties, call settle so that the page catches up, and then read
// items by object name; the control tests go the other way, from a click to the state.
class OverviewTabTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    boot();
    // With analysis off, the badge for an AI key reads "AI"; the longer text for a running
    // analysis has its own test.
    state->isAnalyzing = false;  // the live detector's first snapshot
    ASSERT_TRUE(loadPage(QStringLiteral("OverviewTab"), QSize(1000, 900)));
  }
};

// Each status is set directly on the state, so the test covers how it is displayed and not how it
// comes about.
TEST_F(OverviewTabTest, StatusDotAndTextForEveryStatus) {
  struct Case {
    SyncStatus status;
    const char* text;
    QColor dot;
  } cases[] = {
      {SyncStatus::detecting, "检测中", yellow()},
      {SyncStatus::synced, "已同步", green()},
      {SyncStatus::midiError, "MIDI 异常", red()},
      {SyncStatus::paused, "已暂停", gray()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    state->status = c.status;
    settle();
    EXPECT_EQ(text(QStringLiteral("statusText")), QString::fromUtf8(c.text));
    EXPECT_TRUE(sameColor(colorOf(QStringLiteral("statusDot")), c.dot));
  }
  state->confidence = 0.5;
  settle();
  EXPECT_EQ(text(QStringLiteral("confidenceText")), QString::fromUtf8("置信度 50%"));
  // Comparing with the bar's own width keeps the check independent of the layout's pixel sizes.
  EXPECT_DOUBLE_EQ(number(QStringLiteral("confidenceFill"), "width"), number(QStringLiteral("confidenceBar"), "width") / 2);
  state->confidence = 1.7;  // the bar stops at full
  settle();
  EXPECT_DOUBLE_EQ(number(QStringLiteral("confidenceFill"), "width"), number(QStringLiteral("confidenceBar"), "width"));
}

// At most one tier is lit: full opacity and semi-bold type for the deciding one, a quarter opacity
// and normal weight for the others. The badge and the confidence bar take the same tint as the
// source.
TEST_F(OverviewTabTest, TheDecidingTierIsHighlighted) {
  struct Case {
    std::optional<KeySource> source;
    int highlighted;  // -1: none
    const char* badge;
    QColor tint;
  } cases[] = {
      {std::nullopt, -1, "未定", gray()},
      {KeySource::manual, 0, "手动", manualColor()},
      {KeySource::cloud, 1, "云端", cloudColor()},
      {KeySource::ai, 2, "AI", aiColor()},
  };
  EXPECT_EQ(text(QStringLiteral("tierTitle0")), QString::fromUtf8("1. 手动"));
  EXPECT_EQ(text(QStringLiteral("tierTitle1")), QString::fromUtf8("2. 云端"));
  EXPECT_EQ(text(QStringLiteral("tierTitle2")), QString::fromUtf8("3. AI"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.badge);
    state->keySource = c.source;
    settle();
    for (int tier = 0; tier < 3; ++tier) {
      // With no source the index is -1, which equals no tier, so all three must be dim.
      const bool on = tier == c.highlighted;
      EXPECT_DOUBLE_EQ(number(QStringLiteral("tierDot%1").arg(tier), "opacity"), on ? 1.0 : 0.25) << tier;
      const QFont font = need(QStringLiteral("tierTitle%1").arg(tier))->property("font").value<QFont>();
      EXPECT_EQ(font.weight(), on ? QFont::DemiBold : QFont::Normal) << tier;
    }
    EXPECT_EQ(text(QStringLiteral("sourceBadgeLabel")), QString::fromUtf8(c.badge));
    EXPECT_TRUE(sameColor(colorOf(QStringLiteral("sourceBadgeLabel")), c.tint));
    EXPECT_TRUE(sameColor(colorOf(QStringLiteral("confidenceFill")), c.tint));
  }
}

// Two inputs are varied separately. The label needs both an AI source and a running analysis,
// whereas the ring depends on the analysis alone and so stays when the source turns manual.
TEST_F(OverviewTabTest, TheBadgeSaysAnalysingOnlyForAnAiKeyAndPulsesWithTheAnalysis) {
  QQuickItem* badge = need(QStringLiteral("sourceBadge"));
  // Shown once: the ring's pulse is on, but there is no ring while nothing is analysed.
  EXPECT_TRUE(badge->property("pulse").toBool());
  EXPECT_FALSE(shown(QStringLiteral("sourceBadgeRing")));

  state->keySource = KeySource::ai;
  state->isAnalyzing = true;
  settle();
  EXPECT_EQ(text(QStringLiteral("sourceBadgeLabel")), QString::fromUtf8("AI 分析中"));
  EXPECT_TRUE(shown(QStringLiteral("sourceBadgeRing")));
  EXPECT_TRUE(badge->property("pulse").toBool());

  state->keySource = KeySource::manual;
  settle();
  EXPECT_EQ(text(QStringLiteral("sourceBadgeLabel")), QString::fromUtf8("手动"));
  EXPECT_TRUE(shown(QStringLiteral("sourceBadgeRing")));  // still analysing

  state->isAnalyzing = false;
  settle();
  EXPECT_FALSE(badge->property("pulse").toBool());
  EXPECT_FALSE(shown(QStringLiteral("sourceBadgeRing")));
}

TEST_F(OverviewTabTest, IntensityLineFollowsTheIntensityAndTheMapping) {
  state->intensity = 63.9;
  settle();
  // The percentage is cut, not rounded, yet the value uses the full 63.9: 63.9 × 1.27 = 81.15.
  EXPECT_EQ(text(QStringLiteral("intensityLine")), QString::fromUtf8("63%  →  CC#24 = 81"));

  MIDIMapping mapping = *state->mapping;
  // Controller 30 on channel 1, from 20 to 100, inverted. At 25% this gives 100 − 0.25 × 80 = 80;
  // without the inversion it would be 40.
  mapping.intensity = IntensityMapping{30, 1, 20, 100, true};
  state->mapping = mapping;
  state->commitMapping();
  state->intensity = 25;
  settle();
  EXPECT_EQ(text(QStringLiteral("intensityLine")), QString::fromUtf8("25%  →  CC#30 = 80"));
}

// The two lines express "not set" differently: lastMessage is an optional without a value, while
// decisionDetail is an empty string.
TEST_F(OverviewTabTest, LastMessageAndDecisionDetailShowOnlyWhenSet) {
  // (A named empty value: GCC's uninitialised-use warning misfires on a temporary here.)
  const std::optional<std::string> noMessage;
  EXPECT_FALSE(shown(QStringLiteral("lastMessage")));
  state->lastMessage = std::string("⚠️ 同步失败：网络不可用");
  settle();
  EXPECT_TRUE(shown(QStringLiteral("lastMessage")));
  EXPECT_EQ(text(QStringLiteral("lastMessage")), QString::fromUtf8("⚠️ 同步失败：网络不可用"));
  EXPECT_TRUE(sameColor(colorOf(QStringLiteral("lastMessage")), orange()));
  state->lastMessage = noMessage;
  settle();
  EXPECT_FALSE(shown(QStringLiteral("lastMessage")));

  state->decisionDetail = "";
  settle();
  EXPECT_FALSE(shown(QStringLiteral("decisionDetail")));
  state->decisionDetail = "命中云端曲库缓存，已锁定";
  settle();
  EXPECT_TRUE(shown(QStringLiteral("decisionDetail")));
}

// The app's own messages show whole, on as many lines as they need, also around a text from
// outside as long as one gets in (such a text is cut to its length where it comes in): the
// capture-failure advice ends in the log as under the controls and in the decision card.
TEST_F(OverviewTabTest, MessagesShowWholeOnAsManyLinesAsTheyNeed) {
  // One unbroken run of letters, so the line can fit only if wrapping may also break inside a
  // word.
  const std::string outside = text::limitOutsideText(std::string(3000, 'w'));
  std::string manyLines;
  // The opposite case: short lines whose number comes from the line breaks in the text itself.
  for (int i = 0; i < 40; ++i) manyLines += "服务暂时不可用，请稍后再试\n";
  const struct {
    const char* name;
    std::string text;
  } messages[] = {
      {"one line that wraps", "PulseAudio 监视源捕获启动失败：" + outside +
                                  "。请确认 PulseAudio / PipeWire 音频服务正在运行，且默认输出设备提供监视源（monitor）；"
                                  "或切换到回环虚拟声卡捕获。"},
      {"many lines", "⚠️ 云端同步失败：" + text::limitOutsideText(manyLines)},
  };
  for (const auto& m : messages) {
    SCOPED_TRACE(m.name);
    state->lastMessage = m.text;
    state->decisionDetail = m.text;
    state->decisionLog = m.text;
    // The newest log entry takes index 0, so this message is the one found in logLine0.
    state->log(m.text);
    settle();
    for (const char* objectName : {"lastMessage", "decisionDetail", "decisionLog", "logLine0"}) {
      SCOPED_TRACE(objectName);
      // More than three lines rules out a low line limit, and the truncated property rules out a
      // text that was cut to fit its item.
      EXPECT_GT(number(QString::fromLatin1(objectName), "lineCount"), 3);
      EXPECT_FALSE(need(QString::fromLatin1(objectName))->property("truncated").toBool());
    }
  }
}

TEST_F(OverviewTabTest, LogIsNewestFirstWithWarningsInOrangeAndEmptiedByClear) {
  // Entries written during launch are removed so that the three lines below get the indexes 0 to
  // 2.
  state->midiLog = {};
  state->log("第一行");
  state->log("云端 ⚠️ 在中间");
  state->log("⚠️ MIDI 未就绪，事件被丢弃");
  settle();
  // Only the end is compared, which leaves room for whatever the log puts ahead of the message.
  EXPECT_TRUE(text(QStringLiteral("logLine0")).endsWith(QString::fromUtf8("⚠️ MIDI 未就绪，事件被丢弃")));
  EXPECT_TRUE(text(QStringLiteral("logLine1")).endsWith(QString::fromUtf8("云端 ⚠️ 在中间")));
  EXPECT_TRUE(text(QStringLiteral("logLine2")).endsWith(QString::fromUtf8("第一行")));
  EXPECT_TRUE(sameColor(colorOf(QStringLiteral("logLine0")), orange()));
  // The warning sign colours the line wherever it stands, not only at the start.
  EXPECT_TRUE(sameColor(colorOf(QStringLiteral("logLine1")), orange()));
  EXPECT_TRUE(sameColor(colorOf(QStringLiteral("logLine2")), secondaryText()));

  click(QStringLiteral("clearLogButton"));
  // Clearing empties the state's log itself, not just the list on screen, and the next entry
  // starts again at index 0.
  EXPECT_TRUE(state->midiLog->empty());
  EXPECT_EQ(number(QStringLiteral("logList"), "count"), 0);
  state->log("下一行");
  settle();
  EXPECT_EQ(number(QStringLiteral("logList"), "count"), 1);
  EXPECT_TRUE(text(QStringLiteral("logLine0")).endsWith(QString::fromUtf8("下一行")));
}

TEST_F(OverviewTabTest, ControlsReachTheState) {
  // Starts from the other mode so that the click on the player segment has to make a change.
  state->detectionMode = DetectionMode::liveAI;
  settle();
  click(QStringLiteral("modePicker_player"));
  EXPECT_EQ(*state->detectionMode, DetectionMode::player);
  EXPECT_EQ(settings.detectionMode(), DetectionMode::player);  // stored

  click(QStringLiteral("pauseButton"));
  EXPECT_TRUE(*state->isDetectionPaused);
  EXPECT_EQ(text(QStringLiteral("pauseButton")), QString::fromUtf8("恢复检测"));
  EXPECT_EQ(text(QStringLiteral("statusText")), QString::fromUtf8("已暂停"));
  EXPECT_TRUE(sameColor(colorOf(QStringLiteral("statusDot")), gray()));
  click(QStringLiteral("pauseButton"));
  EXPECT_EQ(text(QStringLiteral("pauseButton")), QString::fromUtf8("暂停检测"));

  // Drops what was sent earlier, so the comparison covers only the messages of the reapply button.
  takeSentWithRepeats();
  click(QStringLiteral("reapplyButton"));
  EXPECT_EQ(takeSentWithRepeats(), aMinorWithRepeats());

  click(QStringLiteral("floatingButton"));
  EXPECT_EQ(shell.calls, std::vector<std::string>{"toggleFloating"});

  // The launch poll is answered; the button asks the player again.
  while (nowPlaying->pendingCount() > 0) ASSERT_TRUE(nowPlaying->answerPending(std::nullopt));
  mainQueue.runPending();
  click(QStringLiteral("refreshMediaButton"));
  // With the earlier requests answered, the single pending one can come only from the button.
  EXPECT_EQ(nowPlaying->pendingCount(), 1u);
}

TEST_F(OverviewTabTest, TheSliderWritesTheIntensity) {
  QQuickItem* slider = need(QStringLiteral("intensitySlider"));
  // A send held back by the throttle would not yet be in the list when it is read below.
  mainQueue.advance(std::chrono::milliseconds(100));  // past the launch send's throttle
  takeSent();
  // Two points inside the right edge still hits the slider but may fall short of 100, so the
  // intensity is only required to exceed 95.
  const QPointF right = slider->mapToScene(QPointF(slider->width() - 2, slider->height() / 2));
  QTest::mouseClick(&window(), Qt::LeftButton, Qt::NoModifier, right.toPoint());
  settle();
  EXPECT_GT(*state->intensity, 95.0);
  const auto sent = takeSent();
  // One click must give exactly one message, on the default intensity controller 24.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].number, 24);
}

}  // namespace
}  // namespace kadenzo::testing
