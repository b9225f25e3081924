#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/KeySignature.h"
#include "models/MIDIMapping.h"
#include "models/Status.h"
#include "models/TuningPluginPreset.h"

// Texts of the macro-control page, its calibration card, the MIDI mapping editor and the set-up
// guide, as pure functions of the mapping and the state's values (no Qt). Controller numbers and
// values are written as stored (plain decimal, no clamping) unless a function says otherwise.
namespace kadenzo::ui::texts {

// "CC#20".
[[nodiscard]] std::string ccText(int number);
// The macro page's status dot: "red" for a MIDI error, "green" for every other status.
[[nodiscard]] std::string_view macroStatusDotColor(SyncStatus status);
// "1–16 广播" while broadcasting, else the stored channel.
[[nodiscard]] std::string channelText(const MacroControlConfig& macro, bool broadcastAllChannels);
// "大调" / "小调".
[[nodiscard]] std::string_view scaleModeWord(KeyMode mode);
// Root tile detail: "CC#20 · A".
[[nodiscard]] std::string rootTileDetail(const MacroControlConfig& macro, const KeySignature& key);
// Scale tile detail: "CC#22 · 小调".
[[nodiscard]] std::string scaleTileDetail(const MacroControlConfig& macro, const KeySignature& key);
// "扫动 CC#20".
[[nodiscard]] std::string sweepButtonTitle(int number);
// "扫动强度 CC#24（用于 Learn）".
[[nodiscard]] std::string intensitySweepTitle(int number);
// "强度 CC#24".
[[nodiscard]] std::string intensityColumnTitle(int number);
// The five set-up steps of the macro page, with the source name and controller numbers filled in.
[[nodiscard]] std::vector<std::string> macroSetupSteps(const MIDIMapping& mapping);

// The preset a stored plug-in identifier names (exact match, first in order), or none for an empty
// or unknown identifier.
[[nodiscard]] std::optional<TuningPluginPreset> presetNamed(std::string_view id);
// The calibration card's pitch-class cell is overridden when the overrides hold its number.
[[nodiscard]] bool isOverridden(const MacroControlConfig& macro, PitchClass pitchClass);
// The cell's hover help.
[[nodiscard]] std::string_view cellHelp(bool overridden);

// The mapping editor's preview line: "当前 63% → CC#24 = 81。同理…".
[[nodiscard]] std::string intensityPreview(double intensity, const IntensityMapping& mapping);

// The set-up guide: the chip of the virtual source ("虚拟 MIDI 源\nKadenzo").
[[nodiscard]] std::string guideSourceChip(const MIDIMapping& mapping);
// The guide's seven steps.
[[nodiscard]] std::vector<std::string> guideSteps(const MIDIMapping& mapping);
// "Auto-Tune Pro 29 项" for a known preset, else "3 项等分".
[[nodiscard]] std::string scaleLabel(const MacroControlConfig& macro);
// Details of the guide's summary rows.
[[nodiscard]] std::string guideRootDetail(const KeySignature& key, int rootCCValue);
[[nodiscard]] std::string guideScaleDetail(const MacroControlConfig& macro);
[[nodiscard]] std::string guideIntensityDetail(double intensity, const IntensityMapping& mapping);

// A number typed into a stepper's field. `value` is set when the text is a whole decimal number
// within min…max (surrounding blanks allowed); otherwise `problem` says what is accepted.
struct StepperEntry {
  std::optional<int> value;
  std::string problem;
};
[[nodiscard]] StepperEntry stepperEntry(std::string_view text, int min, int max);
// The hint shown beside a stored value outside its stepper's range ("超出 0–127").
[[nodiscard]] std::string outOfRangeHint(int min, int max);

}  // namespace kadenzo::ui::texts
