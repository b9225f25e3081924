/*
 * Picks or assembles the panel's strings from the values passed in and keeps no state. The label,
 * help and decision texts share the short source names of ViewTexts, so a change there shows in
 * all of them. An absent source or song selects a waiting text.
 */
#include "ui/texts/FloatingTexts.h"

#include <algorithm>
#include <cmath>

#include "state/AppState.h"
#include "ui/texts/ViewTexts.h"

namespace kadenzo::ui::floating {

std::string sourceLabel(const std::optional<KeySource>& source, bool isAnalyzing) {
  if (isAnalyzing) return "AI 分析中";
  if (!source) return "待定";
  return texts::sourceShortName(*source);
}

std::string sourceTag(const std::optional<KeySource>& source) {
  if (!source) return "WAIT";
  switch (*source) {
    case KeySource::manual: return "MANUAL";
    case KeySource::cloud: return "CLOUD";
    case KeySource::ai: return "AI";
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // when a new source is not handled.
  return "AI";
}

std::string sourceHelp(const std::optional<KeySource>& source, bool isAnalyzing) {
  return "来源：" + sourceLabel(source, isAnalyzing);
}

std::string compactSongLine(const std::optional<SongIdentity>& song) {
  if (song && !song->title.empty()) return song->displayName();
  return "未识别到歌曲信息";
}

std::string expandedSongLine(const std::optional<SongIdentity>& song) {
  if (song) return song->displayName();
  return "未识别到歌曲 / 音源";
}

std::string decisionLine(const std::optional<KeySource>& source, double silenceRemainingSeconds,
                         const std::string& decisionLog) {
  if (!source) {
    // A countdown of zero or less falls through to the log. Once a source is set, neither
    // countdown nor log is looked at.
    if (silenceRemainingSeconds > 0) return "切歌静默中 " + texts::fixed(silenceRemainingSeconds, 1) + "s";
    if (!decisionLog.empty()) return decisionLog;
    return "等待决策…";
  }
  return texts::sourceShortName(*source) + " · " + std::string(AppState::sourceReason(*source));
}

std::string confidenceText(double confidence) { return "置信度 " + texts::fractionPercentText(confidence); }

double confidenceBarValue(double confidence) {
  // Clamping would let a NaN through, since its comparisons are all false. Otherwise 1.3 becomes 1
  // and -0.2 becomes 0.
  if (std::isnan(confidence)) return 0;
  return std::clamp(confidence, 0.0, 1.0);
}

std::string controlNumbersText(int rootCC, int scaleCC) {
  return "CC#" + std::to_string(rootCC) + "/#" + std::to_string(scaleCC);
}

// Shows the action a click performs, not the present state. Both names must exist in the
// SymbolIcons table.
std::string pauseSymbol(bool paused) { return paused ? "play.fill" : "pause.fill"; }

std::string pauseHelp(bool paused) { return paused ? "恢复检测" : "暂停检测"; }

std::string modeHelp(DetectionMode mode) { return "切换检测模式：" + std::string(AppState::modeLabel(mode)); }

}  // namespace kadenzo::ui::floating
