// Calibration of the Root and Scale values, plug-in presets, and the sweeps for MIDI learn.

#include "state/AppState.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "midi/KeyMIDIMapper.h"
#include "midi/MacroCCStrategy.h"
#include "models/NumberText.h"
#include "persistence/SettingsStore.h"

namespace kadenzo {

namespace {

// Both sweeps walk their table from front to back, one value per timer tick. The ends 0 and 127
// are both included, so the last step here is 15 instead of 16.
constexpr std::array<int, 9> kMacroSweepValues = {0, 16, 32, 48, 64, 80, 96, 112, 127};
constexpr std::array<int, 6> kIntensitySweepValues = {0, 24, 48, 72, 96, 127};

// The sum is made in 64 bits, so that a huge delta cannot overflow int before the clamp: 120 + 10
// gives 127, 3 - 5 gives 0.
int clampedSum(int value, int delta) {
  return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{value} + delta, 0, 127));
}

// A percentage cut toward zero; values no integer holds are shown in printf's "%g" form.
std::string wholePercent(double value) {
  // The bound lies just below 2^63, since converting a double that long long cannot hold is
  // undefined. 49.9 becomes "49"; NaN and the infinities take the other path.
  if (std::isfinite(value) && std::fabs(value) < 9.2e18) return std::to_string(static_cast<long long>(value));
  return text::generalText(value);
}

}  // namespace

int AppState::rootValue(PitchClass pitchClass) const { return MacroCCStrategy::rootValue(pitchClass, mapping->macro); }

int AppState::rootCCValue() const { return rootValue(currentKey->root); }

int AppState::scaleCCValue() const { return MacroCCStrategy::scaleValue(currentKey->mode, mapping->macro); }

// Stores what `mapping` holds now, so callers assign the edited copy first. The assignment
// notified before the change; the extra notification here comes when the new mapping is already in
// place. Sends no MIDI: that is left to each caller.
void AppState::storeMapping() {
  settings_.setMapping(*mapping);
  settingStored("宏控制校准");
  objectWillChange.notify();
}

void AppState::forcedResend() { macroStrategy().send(*currentKey, *mapping, true); }

void AppState::updateMacro(bool resend, const std::function<void(MacroControlConfig&)>& edit) {
  // The edit works on a copy that is assigned once, so observers never meet a half-edited mapping.
  // `edit` runs before this method returns, so it may capture the caller's locals by reference; it
  // must not be empty.
  MIDIMapping edited = *mapping;
  edit(edited.macro);
  mapping = std::move(edited);
  storeMapping();
  if (resend) forcedResend();
}

void AppState::setScaleSteps(int count) {
  MIDIMapping edited = *mapping;
  MacroControlConfig& macro = edited.macro;
  // An empty id marks a custom list; recalcScaleValues() then comes back here and not to a preset.
  macro.plugin.clear();
  // 1, 0 and negative counts are stored as 2, and the values below are computed from this stored
  // count.
  macro.scaleSteps = std::max(count, 2);
  // Major and Minor are the second and third entries of the plug-in's list.
  macro.majorValue = KeyMIDIMapper::steppedValue(1, macro.scaleSteps, macro.scaleLow, macro.scaleHigh);
  macro.minorValue = KeyMIDIMapper::steppedValue(2, macro.scaleSteps, macro.scaleLow, macro.scaleHigh);
  mapping = std::move(edited);
  storeMapping();
  forcedResend();
  const MacroControlConfig& stored = mapping->macro;
  lastCalibrationValue = "调式总数 " + std::to_string(stored.scaleSteps) + " → Major=" +
                         std::to_string(stored.majorValue) + " / Minor=" + std::to_string(stored.minorValue);
}

void AppState::selectTuningPlugin(const std::optional<TuningPluginPreset>& preset) {
  if (preset) {
    applyTuningPlugin(*preset);
    return;
  }
  MIDIMapping edited = *mapping;
  // Only the preset's id is dropped. The step count and both values stay as they were, so nothing
  // has to be sent.
  edited.macro.plugin.clear();
  mapping = std::move(edited);
  storeMapping();
  lastCalibrationValue = std::string("自定义调式列表");
}

void AppState::applyTuningPlugin(const TuningPluginPreset& preset) {
  // The preset supplies the count and positions, while the low and high ends stay those of the
  // user's mapping.
  updateMacro(true, [&preset](MacroControlConfig& macro) {
    macro.plugin = std::string(preset.id);
    macro.scaleSteps = preset.scaleCount;
    // The preset counts its positions from 1.
    macro.majorValue =
        KeyMIDIMapper::steppedValue(preset.majorIndex - 1, preset.scaleCount, macro.scaleLow, macro.scaleHigh);
    macro.minorValue =
        KeyMIDIMapper::steppedValue(preset.minorIndex - 1, preset.scaleCount, macro.scaleLow, macro.scaleHigh);
  });
  lastCalibrationValue = std::string(preset.name) + "：" + std::to_string(preset.scaleCount) + " 个调式 · Major 第 " +
                         std::to_string(preset.majorIndex) + " 项 / Minor 第 " + std::to_string(preset.minorIndex) +
                         " 项";
}

void AppState::recalcScaleValues() {
  // Recomputing overwrites Major and Minor values nudged by adjustScale(). This reference points
  // into the mapping that both paths below replace, so it must not be read after either call.
  const std::string& plugin = mapping->macro.plugin;
  if (!plugin.empty()) {
    const auto preset = std::find_if(TuningPluginPreset::all.begin(), TuningPluginPreset::all.end(),
                                     [&plugin](const TuningPluginPreset& p) { return p.id == plugin; });
    if (preset != TuningPluginPreset::all.end()) {
      applyTuningPlugin(*preset);
      return;
    }
  }
  // Also clears a plug-in id that names no known preset.
  setScaleSteps(mapping->macro.scaleSteps);
}

void AppState::adjustRoot(PitchClass pitchClass, int delta) {
  const int value = clampedSum(rootValue(pitchClass), delta);
  MIDIMapping edited = *mapping;
  // The key is the raw pitch-class number as text, the same form clearRootOverride() erases. An
  // override is stored even when the clamp left the value unchanged.
  edited.macro.rootOverrides[std::to_string(pitchClass.rawValue())] = value;
  mapping = std::move(edited);
  storeMapping();
  // The plug-in jumps to the calibrated position at once, whichever key is current.
  macroStrategy().sendDirect(mapping->macro.rootCC, value, mapping->macro);
  lastCalibrationValue = std::string(pitchClass.symbol()) + " → CC#" + std::to_string(mapping->macro.rootCC) + " = " +
                         std::to_string(value);
  // For another pitch class no resend follows here, so the controller is left at the calibrated
  // position.
  if (pitchClass == currentKey->root) forcedResend();
}

void AppState::clearRootOverride(PitchClass pitchClass) {
  MIDIMapping edited = *mapping;
  // Erasing an override that does not exist changes nothing. The text below reads rootValue()
  // after the assignment, so it shows the value without the override.
  edited.macro.rootOverrides.erase(std::to_string(pitchClass.rawValue()));
  mapping = std::move(edited);
  storeMapping();
  lastCalibrationValue =
      std::string(pitchClass.symbol()) + " 已恢复公式换算（" + std::to_string(rootValue(pitchClass)) + "）";
}

void AppState::clearAllRootOverrides() {
  MIDIMapping edited = *mapping;
  edited.macro.rootOverrides.clear();
  mapping = std::move(edited);
  storeMapping();
  lastCalibrationValue = std::string("已清除全部音级校准");
}

void AppState::adjustScale(bool major, int delta) {
  MIDIMapping edited = *mapping;
  // Refers into the copy, which is moved from below; later lines therefore use `value`.
  int& stored = major ? edited.macro.majorValue : edited.macro.minorValue;
  const int value = clampedSum(stored, delta);
  stored = value;
  mapping = std::move(edited);
  storeMapping();
  macroStrategy().sendDirect(mapping->macro.scaleCC, value, mapping->macro);
  lastCalibrationValue = std::string(major ? "Major" : "Minor") + " → CC#" + std::to_string(mapping->macro.scaleCC) +
                         " = " + std::to_string(value);
  // True when the edited value belongs to the current mode: a minor key with `major` false
  // compares false with false and is resent.
  if ((currentKey->mode == KeyMode::major) == major) forcedResend();
}

void AppState::stopSweep() {
  // Both sweeps share this slot, so starting one ends the other. The last tick of a sweep also
  // calls this from inside its own callback.
  sweepTimer_.cancel();
  sweepTimer_ = {};
}

void AppState::sweep(MacroCCRole role) {
  stopSweep();
  const auto number = [role](const MacroControlConfig& macro) {
    return role == MacroCCRole::root ? macro.rootCC : macro.scaleCC;
  };
  lastCalibrationValue = "扫动 CC#" + std::to_string(number(mapping->macro)) + "…";

  // The counter lives on the heap because the tick's captures are const and must share one
  // position from tick to tick. Nine ticks send a value; the tenth stops the timer and restores
  // the key.
  auto position = std::make_shared<std::size_t>(0);
  startTimer(sweepTimer_, kSweepStepSeconds, [position, number](AppState& self) {
    if (*position < kMacroSweepValues.size()) {
      // The controller number as the mapping holds it at this tick.
      const MacroControlConfig& macro = self.mapping->macro;
      self.macroStrategy().sendDirect(number(macro), kMacroSweepValues[(*position)++], macro);
      return;
    }
    self.stopSweep();
    self.forcedResend();
    self.lastCalibrationValue = "扫动结束，已回到 " + self.currentKey->description();
  });
}

void AppState::sweepIntensity() {
  // Checked before stopSweep(), so a refused request leaves a running sweep and the shown text
  // alone.
  if (!midi_->isReady()) return;
  stopSweep();
  lastCalibrationValue = "扫动 强度 CC#" + std::to_string(mapping->intensity.ccNumber) + "…";

  auto position = std::make_shared<std::size_t>(0);
  startTimer(sweepTimer_, kIntensitySweepStepSeconds, [position](AppState& self) {
    if (*position < kIntensitySweepValues.size()) {
      // Raw controller values: neither converted from percent nor inverted.
      self.intensityController_->send(kIntensitySweepValues[(*position)++], self.mapping->intensity,
                                      *self.broadcastAllChannels);
      return;
    }
    self.stopSweep();
    // Forgets the last change sent, so that a change made right after the sweep is not dropped by
    // the 50 ms throttle. The sweep never touched `intensity`, so the forced send returns the
    // controller to the user's value.
    self.lastIntensitySend_.reset();
    self.sendIntensity(true);
    self.lastCalibrationValue = "强度 CC 扫动结束，已回到 " + wholePercent(*self.intensity) + "%";
  });
}

}  // namespace kadenzo
