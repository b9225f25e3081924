#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "models/KeyResult.h"
#include "models/MIDIMapping.h"
#include "models/SongIdentity.h"
#include "models/Status.h"

// Texts and derived values of the main window's overview tab and its source badge, as pure
// functions of the state's values (no Qt).
namespace kadenzo::ui::texts {

// The Theme colour name of the status dot: "yellow" detecting, "green" synced, "red" MIDI error,
// "gray" paused.
[[nodiscard]] std::string_view statusDotColor(SyncStatus status);
// "置信度 " and the whole-number percentage of a 0…1 confidence ("置信度 87%").
[[nodiscard]] std::string confidenceText(double confidence);
// The confidence as a progress bar shows it: limited to 0…1 (NaN counts as 0).
[[nodiscard]] double progressFraction(double confidence);
// A tier's title: its place in the decision order, ". " and its short name ("1. 手动").
[[nodiscard]] std::string tierTitle(KeySource tier);
// Why a tier decides ("命中云端曲库缓存，已锁定" …).
[[nodiscard]] std::string_view tierReason(KeySource tier);
// The badge's label: "AI 分析中" only for an AI key under analysis; else the source's short name,
// "未定" for none.
[[nodiscard]] std::string badgeLabel(const std::optional<KeySource>& source, bool analyzing);
// "N%  →  CC#n = v": the whole intensity percentage and the control change it produces.
[[nodiscard]] std::string intensityLine(double intensity, const IntensityMapping& mapping);
// The song's display name, or "未识别到歌曲 / 音源" without a song.
[[nodiscard]] std::string songLine(const std::optional<SongIdentity>& song);
// The pause button's title: "恢复检测" while paused, else "暂停检测".
[[nodiscard]] std::string_view pauseButtonTitle(bool paused);
// True for a log line with a warning sign anywhere in it.
[[nodiscard]] bool isWarningLine(std::string_view line);

}  // namespace kadenzo::ui::texts
