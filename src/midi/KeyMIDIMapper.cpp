#include "midi/KeyMIDIMapper.h"

#include <algorithm>
#include <cmath>

namespace kadenzo::KeyMIDIMapper {

namespace {

// Configured numbers come from a settings document and may be anything an int holds, so the
// arithmetic stays in double until the result is known to fit.
int clampToMidi(double v) { return static_cast<int>(std::clamp(v, 0.0, 127.0)); }

}  // namespace

int macroRootIndex(PitchClass pitchClass, const MacroControlConfig& config) {
  const int steps = config.rootSteps;
  if (steps <= 1) return 0;
  const double last = static_cast<double>(steps) - 1;
  const double i = std::round((last * pitchClass.rawValue()) / 11.0);
  if (i <= 0) return 0;
  return static_cast<int>(std::min(i, last));
}

int steppedValue(int index, int steps, int low, int high) {
  if (steps < 2) return std::clamp(low, 0, 127);
  const double f = static_cast<double>(steps) - 1;
  const double k = std::clamp(static_cast<double>(index), 0.0, f);
  const double v = std::round((static_cast<double>(high) - low) * (k / f) + low);
  return clampToMidi(v);
}

}  // namespace kadenzo::KeyMIDIMapper
