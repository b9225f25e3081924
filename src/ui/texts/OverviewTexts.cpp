/*
 * Turns state values into the words, colour names and numbers of the overview, keeping nothing
 * between calls. Percentages and short names come from ViewTexts, so they read alike in other
 * views that use it. The enum switches have no default case; the return after each one answers for
 * a value outside the enum.
 */
#include "ui/texts/OverviewTexts.h"

#include <algorithm>
#include <cmath>

#include "state/StateTexts.h"
#include "ui/texts/ViewTexts.h"

namespace kadenzo::ui::texts {

std::string_view statusDotColor(SyncStatus status) {
  switch (status) {
    case SyncStatus::detecting: return "yellow";
    case SyncStatus::synced: return "green";
    case SyncStatus::midiError: return "red";
    case SyncStatus::paused: return "gray";
  }
  return "gray";
}

std::string confidenceText(double confidence) { return "置信度 " + fractionPercentText(confidence); }

double progressFraction(double confidence) {
  // std::clamp would hand NaN back unchanged, because its comparisons with NaN are false.
  if (std::isnan(confidence)) return 0;
  return std::clamp(confidence, 0.0, 1.0);
}

std::string tierTitle(KeySource tier) {
  // The index counts from 0, so the first tier gets 1; reordering kAllKeySources renumbers the
  // titles.
  const auto place = std::find(kAllKeySources.begin(), kAllKeySources.end(), tier) - kAllKeySources.begin();
  return std::to_string(place + 1) + ". " + sourceShortName(tier);
}

std::string_view tierReason(KeySource tier) {
  switch (tier) {
    case KeySource::manual: return kadenzo::texts::kReasonManual;
    case KeySource::cloud: return kadenzo::texts::kReasonCloud;
    case KeySource::ai: return kadenzo::texts::kReasonAI;
  }
  return kadenzo::texts::kReasonAI;
}

std::string badgeLabel(const std::optional<KeySource>& source, bool analyzing) {
  if (!source) return "未定";
  if (analyzing && *source == KeySource::ai) return "AI 分析中";
  return sourceShortName(*source);
}

std::string intensityLine(double intensity, const IntensityMapping& mapping) {
  // The percentage is cut to a whole number, but the mapping gets the full value: 63.9 shows as
  // 63% beside the control value for 63.9.
  return std::to_string(wholeNumber(intensity)) + "%  →  CC#" + std::to_string(mapping.ccNumber) + " = " +
         std::to_string(mapping.ccValue(intensity));
}

std::string songLine(const std::optional<SongIdentity>& song) {
  return song ? song->displayName() : std::string("未识别到歌曲 / 音源");
}

std::string_view pauseButtonTitle(bool paused) { return paused ? "恢复检测" : "暂停检测"; }

bool isWarningLine(std::string_view line) { return line.find("⚠️") != std::string_view::npos; }

}  // namespace kadenzo::ui::texts
