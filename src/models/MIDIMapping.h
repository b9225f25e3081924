#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kadenzo {

// The Root and Scale control changes that drive the plug-in's Key and Scale macro knobs.
struct MacroControlConfig {
  int channel = 1;  // counted from 1
  int rootCC = 20;
  int scaleCC = 22;
  int rootLow = 0;
  int rootHigh = 127;
  int rootSteps = 12;
  bool sendScale = true;
  std::string plugin;  // id of the selected TuningPluginPreset, empty for none
  int scaleSteps = 3;
  int scaleLow = 0;
  int scaleHigh = 127;
  int majorValue = 64;
  int minorValue = 127;
  std::map<std::string, int> rootOverrides;  // calibrated Root values keyed "0"..."11"
  int repeatCount = 2;
  int repeatGapMs = 25;

  friend bool operator==(const MacroControlConfig&, const MacroControlConfig&) = default;
};

// The control change that carries the plug-in effect's strength.
struct IntensityMapping {
  int ccNumber = 24;
  int channel = 1;  // counted from 1
  int zeroPercentValue = 0;
  int hundredPercentValue = 127;
  bool invert = false;

  // Percent to a control value between the two end values, rounded half away from zero and
  // clamped to 0...127. A NaN percent counts as 0.
  [[nodiscard]] int ccValue(double percent) const;

  friend bool operator==(const IntensityMapping&, const IntensityMapping&) = default;
};

// The whole MIDI mapping.
struct MIDIMapping {
  MacroControlConfig macro;
  IntensityMapping intensity;
  std::string virtualSourceName = "Kadenzo";

  // The mapping with every default (the same as a default-constructed one).
  [[nodiscard]] static const MIDIMapping& defaultMapping();

  // Stored form: a JSON object keyed by field names, every field written, keys sorted.
  [[nodiscard]] std::string toJsonText() const;
  // Reads a stored document. Top-level and "macro" keys may be missing or null (their defaults
  // apply); "intensity" needs all its keys. A wrong type anywhere, a missing required key or text
  // that is not JSON gives none.
  [[nodiscard]] static std::optional<MIDIMapping> fromJsonText(std::string_view text);

  friend bool operator==(const MIDIMapping&, const MIDIMapping&) = default;
};

}  // namespace kadenzo
