/*
 * Pins the exact wording and numbers that the floating panel shows, by calling the functions in
 * ui::floating directly with plain values. Tables pair inputs with the expected strings, so a
 * changed character, even the full-width colon or the dash, fails the row. No window or
 * application state takes part, and the tests can run in any order.
 */
#include "ui/texts/FloatingTexts.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace kadenzo::testing {
namespace {

namespace floating = ui::floating;

// No source has decided yet. The decision line needs this case before it lets the countdown or the
// log through.
constexpr std::optional<KeySource> kNone = std::nullopt;

// Analysis takes over the label but leaves the tag alone: manual while analysing reads "AI 分析中"
// beside MANUAL.
TEST(FloatingTextsTest, SourceLabelTagAndHelp) {
  struct Case {
    std::optional<KeySource> source;
    bool analysing;
    const char* label;
    const char* tag;
  } cases[] = {
      {kNone, false, "待定", "WAIT"},
      {kNone, true, "AI 分析中", "WAIT"},
      {KeySource::manual, false, "手动", "MANUAL"},
      // Analysing after a song change that kept the manual key: the tag stays with the source.
      {KeySource::manual, true, "AI 分析中", "MANUAL"},
      {KeySource::cloud, false, "云端", "CLOUD"},
      {KeySource::ai, false, "AI", "AI"},
      {KeySource::ai, true, "AI 分析中", "AI"},
  };
  for (const auto& c : cases) {
    // The label alone would not identify a row, since "AI 分析中" occurs three times; the tag tells
    // those rows apart.
    SCOPED_TRACE(c.label + std::string(" / ") + c.tag);
    EXPECT_EQ(floating::sourceLabel(c.source, c.analysing), c.label);
    EXPECT_EQ(floating::sourceTag(c.source), c.tag);
    EXPECT_EQ(floating::sourceHelp(c.source, c.analysing), std::string("来源：") + c.label);
  }
}

// Empty strings count as unknown. The compact line needs a title, while the expanded one falls
// back to the artist.
TEST(FloatingTextsTest, SongLines) {
  struct Case {
    const char* name;
    std::optional<SongIdentity> song;
    const char* compact;
    const char* expanded;
  } cases[] = {
      {"no song", std::nullopt, "未识别到歌曲信息", "未识别到歌曲 / 音源"},
      {"title and artist", SongIdentity{"晴天", "周杰伦", {}, {}}, "晴天 — 周杰伦", "晴天 — 周杰伦"},
      {"title only", SongIdentity{"晴天", "", {}, {}}, "晴天", "晴天"},
      {"artist only", SongIdentity{"", "周杰伦", {}, {}}, "未识别到歌曲信息", "周杰伦"},
      {"nothing known", SongIdentity{"", "", {}, {}}, "未识别到歌曲信息", "未识别到歌曲 / 音源"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(floating::compactSongLine(c.song), c.compact);
    EXPECT_EQ(floating::expandedSongLine(c.song), c.expanded);
  }
}

// The order of precedence is source, positive silence, non-empty log, waiting text. Silence is
// rounded: 2.96 gives 3.0s, and 0.04 still counts as a countdown although it prints 0.0s.
TEST(FloatingTextsTest, DecisionLine) {
  struct Case {
    std::optional<KeySource> source;
    double silence;
    const char* log;
    const char* line;
  } cases[] = {
      {kNone, 0, "", "等待决策…"},
      {kNone, 0, "等待媒体信息…", "等待媒体信息…"},
      // The countdown wins over the log, with one decimal whatever the locale.
      {kNone, 2.5, "等待媒体信息…", "切歌静默中 2.5s"},
      {kNone, 2.96, "", "切歌静默中 3.0s"},
      {kNone, 0.04, "", "切歌静默中 0.0s"},
      {kNone, -1, "", "等待决策…"},
      // With a source the tier speaks, whatever the silence and the log say.
      {KeySource::manual, 2.5, "x", "手动 · 本地手动记录命中，基调已锁定，不再接受云端 / AI 的波动"},
      {KeySource::cloud, 0, "", "云端 · 命中云端曲库缓存，已锁定"},
      {KeySource::ai, 0, "", "AI · 前两级未命中，由实时音频分析给出（已过稳定化）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(floating::decisionLine(c.source, c.silence, c.log), c.line);
  }
}

// Percentages are cut, not rounded: 0.876 gives 87. A bare cut would fail on 0.57, because 0.57 *
// 100 lands just below 57 in binary floating point.
TEST(FloatingTextsTest, ConfidenceAndControlNumbers) {
  struct Case {
    double confidence;
    const char* text;
    double bar;
  } cases[] = {
      {0.876, "置信度 87%", 0.876}, {0.999, "置信度 99%", 0.999}, {0.57, "置信度 57%", 0.57},
      {1.0, "置信度 100%", 1.0},    {0.0, "置信度 0%", 0.0},     {-0.2, "置信度 -20%", 0.0},
      {1.7, "置信度 170%", 1.0},    {std::numeric_limits<double>::quiet_NaN(), "置信度 0%", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(floating::confidenceText(c.confidence), c.text);
    // Only the bar is clamped to 0..1; for 1.7 the text still says 170%. NaN must give 0 in both.
    EXPECT_DOUBLE_EQ(floating::confidenceBarValue(c.confidence), c.bar);
  }
  EXPECT_EQ(floating::controlNumbersText(20, 22), "CC#20/#22");
  EXPECT_EQ(floating::controlNumbersText(0, 127), "CC#0/#127");
}

// The pause symbol and help name what a press will do, whereas the mode help names the mode in
// force.
TEST(FloatingTextsTest, ButtonSymbolsAndHelp) {
  EXPECT_EQ(floating::pauseSymbol(true), "play.fill");
  EXPECT_EQ(floating::pauseHelp(true), "恢复检测");
  EXPECT_EQ(floating::pauseSymbol(false), "pause.fill");
  EXPECT_EQ(floating::pauseHelp(false), "暂停检测");
  EXPECT_EQ(floating::modeHelp(DetectionMode::player), "切换检测模式：伴奏播放器");
  EXPECT_EQ(floating::modeHelp(DetectionMode::liveAI), "切换检测模式：AI 实时输入");
}

}  // namespace
}  // namespace kadenzo::testing
