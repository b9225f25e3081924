#pragma once

#include <optional>
#include <string>

#include "models/KeyResult.h"
#include "models/SongIdentity.h"
#include "models/Status.h"

// Texts and values of the floating panel, as pure functions of the state's values (no Qt), so
// tests reach them without a window.
namespace kadenzo::ui::floating {

// "AI 分析中" while analysing, whatever the source; otherwise "手动", "云端", "AI", or "待定" while no
// source is set.
[[nodiscard]] std::string sourceLabel(const std::optional<KeySource>& source, bool isAnalyzing);
// The source tag of the button bar: "MANUAL", "CLOUD", "AI", "WAIT" (analysing changes nothing).
[[nodiscard]] std::string sourceTag(const std::optional<KeySource>& source);
// Help of the source tag: "来源：" followed by sourceLabel().
[[nodiscard]] std::string sourceHelp(const std::optional<KeySource>& source, bool isAnalyzing);

// The compact section's song line: the display name of a song with a title, else "未识别到歌曲信息".
[[nodiscard]] std::string compactSongLine(const std::optional<SongIdentity>& song);
// The expanded section's song row: the display name of any song (the artist alone when the title
// is empty), else "未识别到歌曲 / 音源".
[[nodiscard]] std::string expandedSongLine(const std::optional<SongIdentity>& song);

// The decision line. Without a source: the silence countdown ("切歌静默中 2.5s") while the
// stabilizer's silence lasts, else the decision log when there is one, else "等待决策…". With a
// source: its short name, " · " and the tier's reason.
[[nodiscard]] std::string decisionLine(const std::optional<KeySource>& source, double silenceRemainingSeconds,
                                       const std::string& decisionLog);

// "置信度 " followed by the whole-number percentage of a confidence (0.876 → "置信度 87%").
[[nodiscard]] std::string confidenceText(double confidence);
// The confidence for the progress bar: limited to 0…1 (not a number: 0).
[[nodiscard]] double confidenceBarValue(double confidence);
// The control numbers of the macro's Root and Scale: "CC#20/#22".
[[nodiscard]] std::string controlNumbersText(int rootCC, int scaleCC);

// The pause button: its symbol ("play.fill" while paused, else "pause.fill") and help
// ("恢复检测" / "暂停检测").
[[nodiscard]] std::string pauseSymbol(bool paused);
[[nodiscard]] std::string pauseHelp(bool paused);
// Help of the mode button: "切换检测模式：" followed by the mode's label.
[[nodiscard]] std::string modeHelp(DetectionMode mode);

}  // namespace kadenzo::ui::floating
