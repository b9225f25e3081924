#pragma once

#include "models/KeySignature.h"
#include "models/MIDIMapping.h"

namespace kadenzo {

// Where a pitch class falls on the plug-in's stepped Key knob, and the control value of a step.
// Pure functions; any thread.
namespace KeyMIDIMapper {

// The step index of `pitchClass` when the knob has `config.rootSteps` positions: the twelve
// pitch classes spread evenly over the positions (with 12 steps the index is the pitch-class
// number); 0 when there are fewer than two steps.
[[nodiscard]] int macroRootIndex(PitchClass pitchClass, const MacroControlConfig& config);

// The value of step `index` (clamped to the steps) when `steps` positions divide low...high evenly,
// rounded half away from zero and clamped to 0...127. Fewer than two steps give low (clamped).
[[nodiscard]] int steppedValue(int index, int steps, int low, int high);

}  // namespace KeyMIDIMapper

}  // namespace kadenzo
