// Texts of the main window's pages, as pure functions of the state's values.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ui/texts/MacroTexts.h"
#include "ui/texts/OverviewTexts.h"

namespace kadenzo::testing {
namespace {

using namespace ui::texts;

// Pins the exact wording, colour names and numbers that the text functions return for plain state
// values, with no window or QML engine involved. Several tests walk a table of inputs and expected
// results, with SCOPED_TRACE naming the row that failed. The cases concentrate on edges: values
// outside their range, NaN, an absent song or key source, unknown plug-in ids and unusable typed
// numbers. Where NaN goes in, the result must read as zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(OverviewTextsTest, StatusDotsConfidenceAndProgress) {
  EXPECT_EQ(statusDotColor(SyncStatus::detecting), "yellow");
  EXPECT_EQ(statusDotColor(SyncStatus::synced), "green");
  EXPECT_EQ(statusDotColor(SyncStatus::midiError), "red");
  EXPECT_EQ(statusDotColor(SyncStatus::paused), "gray");

  // The text shows the value as given, while the progress fraction is clamped to 0–1: 1.7 reads
  // 170% but fills 1.0, and -0.2 reads -20% but fills 0.0. Within the range the fraction keeps its
  // precision, so 0.874 reads 87% and still fills 0.874.
  struct Case {
    double confidence;
    const char* text;
    double fraction;
  } cases[] = {
      {0.5, "置信度 50%", 0.5}, {0.874, "置信度 87%", 0.874}, {0.0, "置信度 0%", 0.0},
      {1.0, "置信度 100%", 1.0}, {1.7, "置信度 170%", 1.0},  {-0.2, "置信度 -20%", 0.0},
      {kNaN, "置信度 0%", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.confidence);
    EXPECT_EQ(confidenceText(c.confidence), c.text);
    EXPECT_DOUBLE_EQ(progressFraction(c.confidence), c.fraction);
  }
}

TEST(OverviewTextsTest, TiersAndTheBadgeLabel) {
  EXPECT_EQ(tierTitle(KeySource::manual), "1. 手动");
  EXPECT_EQ(tierTitle(KeySource::cloud), "2. 云端");
  EXPECT_EQ(tierTitle(KeySource::ai), "3. AI");
  EXPECT_EQ(tierReason(KeySource::manual), "本地手动记录命中，基调已锁定，不再接受云端 / AI 的波动");
  EXPECT_EQ(tierReason(KeySource::cloud), "命中云端曲库缓存，已锁定");
  EXPECT_EQ(tierReason(KeySource::ai), "前两级未命中，由实时音频分析给出（已过稳定化）");

  // Only an AI key under analysis says so; every other source keeps its name while analysing.
  struct Case {
    std::optional<KeySource> source;
    bool analyzing;
    const char* label;
  } cases[] = {
      {KeySource::ai, true, "AI 分析中"}, {KeySource::ai, false, "AI"},      {KeySource::manual, true, "手动"},
      {KeySource::manual, false, "手动"}, {KeySource::cloud, true, "云端"},  {std::nullopt, true, "未定"},
      {std::nullopt, false, "未定"},
  };
  for (const auto& c : cases) {
    // rawValue needs an actual source, so a row without one is traced as "none".
    SCOPED_TRACE(std::string(c.source ? rawValue(*c.source) : "none") + (c.analyzing ? " analysing" : ""));
    EXPECT_EQ(badgeLabel(c.source, c.analyzing), c.label);
  }
}

TEST(OverviewTextsTest, IntensityLineFollowsTheMapping) {
  // Inverting mirrors the value within its range: 63.9% of 127 is 81.15, sent as 81, and inverted
  // 127 - 81.15 = 45.85, sent as 46.
  IntensityMapping inverted;
  inverted.invert = true;
  // Controller 30 with an output range of 20 to 100, so 50% gives 20 + 0.5 × 80 = 60 and 100%
  // gives 100.
  IntensityMapping narrow{30, 2, 20, 100, false};
  // The shown percentage drops its decimals, but the controller value is worked out from the full
  // intensity. For 63.9 the line says 63% next to 81; computing from 63 would give 80.
  struct Case {
    double intensity;
    IntensityMapping mapping;
    const char* line;
  } cases[] = {
      {63.9, IntensityMapping{}, "63%  →  CC#24 = 81"},
      {63.9, inverted, "63%  →  CC#24 = 46"},
      {0.0, IntensityMapping{}, "0%  →  CC#24 = 0"},
      {100.0, narrow, "100%  →  CC#30 = 100"},
      {50.0, narrow, "50%  →  CC#30 = 60"},
      {kNaN, IntensityMapping{}, "0%  →  CC#24 = 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(intensityLine(c.intensity, c.mapping), c.line);
  }
  // The mapping editor's preview: the same value, its own wording.
  EXPECT_EQ(intensityPreview(63.9, inverted),
            "当前 63% → CC#24 = 46。同理，把它 Learn 到宏面板的一个旋钮上，再把该旋钮「添加目标」到 Retune Speed 之类的参数。");
}

TEST(OverviewTextsTest, SongPauseAndWarnings) {
  EXPECT_EQ(songLine(std::nullopt), "未识别到歌曲 / 音源");
  EXPECT_EQ(songLine(SongIdentity{"夜曲", "周杰伦", std::nullopt, std::nullopt}), "夜曲 — 周杰伦");
  EXPECT_EQ(pauseButtonTitle(false), "暂停检测");
  EXPECT_EQ(pauseButtonTitle(true), "恢复检测");

  // The warning sign counts anywhere in the line, right after the time or in the middle of the
  // text.
  EXPECT_TRUE(isWarningLine("[20:00:00] ⚠️ 同步失败"));
  EXPECT_TRUE(isWarningLine("[20:00:00] 云端 ⚠️ 在中间"));
  EXPECT_FALSE(isWarningLine("[20:00:00] 映射已保存：Root CC#20 / Scale CC#22"));
}

TEST(MacroTextsTest, OutputCardAndButtons) {
  MacroControlConfig macro;
  const KeySignature aMinor{PitchClass::A, KeyMode::minor};
  const KeySignature fSharpMajor{PitchClass::FSharp, KeyMode::major};
  EXPECT_EQ(rootTileDetail(macro, aMinor), "CC#20 · A");
  EXPECT_EQ(rootTileDetail(macro, fSharpMajor), "CC#20 · F♯");
  EXPECT_EQ(scaleTileDetail(macro, aMinor), "CC#22 · 小调");
  EXPECT_EQ(scaleTileDetail(macro, fSharpMajor), "CC#22 · 大调");
  EXPECT_EQ(channelText(macro, false), "1");
  macro.channel = 0;  // shown as stored
  EXPECT_EQ(channelText(macro, false), "0");
  // Broadcasting takes precedence over the stored channel, which is still 0 here.
  EXPECT_EQ(channelText(macro, true), "1–16 广播");
  EXPECT_EQ(sweepButtonTitle(20), "扫动 CC#20");
  EXPECT_EQ(intensitySweepTitle(24), "扫动强度 CC#24（用于 Learn）");
  EXPECT_EQ(intensityColumnTitle(24), "强度 CC#24");
  EXPECT_EQ(macroStatusDotColor(SyncStatus::midiError), "red");
  // This dot has just two colours: detecting and paused, yellow and gray in the overview, are both
  // green here.
  for (SyncStatus s : {SyncStatus::detecting, SyncStatus::synced, SyncStatus::paused}) {
    EXPECT_EQ(macroStatusDotColor(s), "green") << rawValue(s);
  }
}

TEST(MacroTextsTest, SetUpStepsCarryTheSourceNameAndControllerNumbers) {
  // Each field gets a value of its own, so a number in a step can be traced back to one field. 0
  // and 127 are the ends of the controller range, and the angle brackets in the name must come
  // through unescaped.
  MIDIMapping mapping;
  mapping.virtualSourceName = "Voice <Bus>";
  mapping.macro.rootCC = 5;
  mapping.macro.scaleCC = 127;
  mapping.intensity.ccNumber = 0;

  const auto macroSteps = macroSetupSteps(mapping);
  // Fatal, because the steps are indexed below and a shorter list would be read past its end.
  ASSERT_EQ(macroSteps.size(), 5u);
  EXPECT_EQ(macroSteps[2], "选项 → 外部设备 → 添加「新建键盘」，接收自 = Voice <Bus>，MIDI 通道只勾 1。");
  EXPECT_EQ(macroSteps[3],
            "右键 Knob 1 → Control Link / MIDI 学习，然后点下面「扫动 CC#5」，让宿主学到这条 CC；Knob 2 同理学 CC#127。");

  const auto guide = guideSteps(mapping);
  ASSERT_EQ(guide.size(), 7u);
  EXPECT_EQ(guide[0], "确认 Kadenzo 已在「设置 → 虚拟 MIDI 源」创建端点（默认 Voice <Bus>）。");
  // The asterisks around the channel advice are part of the returned string.
  EXPECT_EQ(guide[1],
            "Studio One → 选项 → 外部设备 → 添加… → 新建键盘：名称填 Kadenzo，接收自选 Voice <Bus>，**MIDI 通道只勾 1**"
            "（Kadenzo 默认单通道发送）。");
  EXPECT_EQ(guide[5], "强度：再建一个 Knob，添加目标 = Speed / Retune，学习 CC#0（本工具「宏控制」页有「扫动强度 CC」按钮）。");
  EXPECT_EQ(guideSourceChip(mapping), "虚拟 MIDI 源\nVoice <Bus>");

  // With the defaults.
  const auto defaults = guideSteps(MIDIMapping{});
  EXPECT_TRUE(defaults[2].ends_with("「扫动 CC#20」，让 Knob 学到 Root。")) << defaults[2];
  EXPECT_TRUE(defaults[3].ends_with("同样学习 CC#22。")) << defaults[3];
  EXPECT_NE(defaults[5].find("学习 CC#24（"), std::string::npos) << defaults[5];
}

TEST(MacroTextsTest, ScaleLabelAndGuideRows) {
  // A plug-in id that names a preset decides the label, and the stored scaleSteps is ignored:
  // "wavestune" with 3 steps reads 44. An empty or unknown id falls back to scaleSteps, so
  // "gone-plugin" with 9 reads 9. "WavesTune" differs only in case and still falls back, to 5.
  struct Case {
    const char* plugin;
    int scaleSteps;
    const char* label;
    bool isPreset;
  } cases[] = {
      {"", 3, "3 项等分", false},
      {"wavestune", 3, "Waves Tune Realtime 44 项", true},
      {"autotunepro", 7, "Auto-Tune Pro 29 项", true},
      {"gone-plugin", 9, "9 项等分", false},  // names no preset
      {"WavesTune", 5, "5 项等分", false},    // ids match exactly
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    MacroControlConfig macro;
    macro.plugin = c.plugin;
    macro.scaleSteps = c.scaleSteps;
    EXPECT_EQ(scaleLabel(macro), c.label);
    EXPECT_EQ(presetNamed(c.plugin).has_value(), c.isPreset);
  }

  MacroControlConfig macro;
  EXPECT_EQ(guideScaleDetail(macro), "3 项等分，Major=64 / Minor=127");
  macro.majorValue = 300;  // shown as stored
  EXPECT_EQ(guideScaleDetail(macro), "3 项等分，Major=300 / Minor=127");
  EXPECT_EQ(guideRootDetail(KeySignature{PitchClass::A, KeyMode::minor}, 104), "12 档，现在 A Minor → 104");
  // The same rounding as the overview's intensity line: 63.9 is cut to 63%, while 81 comes from
  // the full value.
  EXPECT_EQ(guideIntensityDetail(63.9, IntensityMapping{}), "63% → 81");
}

TEST(MacroTextsTest, CalibrationCells) {
  MacroControlConfig macro;
  // Overrides are keyed by the pitch class number as decimal text, counted in semitones from C =
  // 0, so "4" is E and C stays on the formula.
  macro.rootOverrides["4"] = 50;
  EXPECT_TRUE(isOverridden(macro, PitchClass::E));
  EXPECT_FALSE(isOverridden(macro, PitchClass::C));
  EXPECT_EQ(cellHelp(true), "已手动校准；右键可恢复公式换算");
  EXPECT_EQ(cellHelp(false), "公式换算值");
}

TEST(MacroTextsTest, TypedStepperEntries) {
  // Surrounding spaces and a single leading plus are accepted. Inner spaces, decimals, full-width
  // digits and numbers too large for an int give no value, just like 128 and -1, which lie outside
  // the limits.
  struct Case {
    const char* text;
    std::optional<int> value;
  } cases[] = {
      {"20", 20},   {" 7 ", 7},          {"+3", 3},        {"0", 0},  {"127", 127}, {"128", std::nullopt},
      {"-1", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt}, {"1.5", std::nullopt},
      {"１２", std::nullopt}, {"99999999999", std::nullopt}, {"++3", std::nullopt}, {"2 0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto entry = stepperEntry(c.text, 0, 127);
    EXPECT_EQ(entry.value, c.value);
    // A value and a problem exclude each other: an accepted entry has an empty problem, and a
    // refused one has a message naming the range.
    EXPECT_EQ(entry.problem, c.value ? "" : "请输入 0–127 的整数");
  }
  // The limits come from the arguments, so the "0" accepted above for 0–127 is refused here, and
  // the message names 1–16.
  EXPECT_EQ(stepperEntry("0", 1, 16).problem, "请输入 1–16 的整数");
  EXPECT_EQ(outOfRangeHint(1, 16), "超出 1–16");
}

}  // namespace
}  // namespace kadenzo::testing
