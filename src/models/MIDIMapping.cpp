/*
 * Computes the intensity control value and converts the whole mapping to and from JSON. The toJson
 * overloads and the read functions are counterparts: a field must appear in both under the same
 * key to survive a round trip. Reading starts from a default mapping and overwrites what the
 * document supplies, and a failure in a nested object rejects the whole document.
 */
#include "models/MIDIMapping.h"

#include <cmath>

#include "models/detail/JsonRead.h"

namespace kadenzo {

using json_detail::Json;
using json_detail::ObjectReader;

int IntensityMapping::ccValue(double percent) const {
  // Inverting swaps the two ends, so the interpolation below needs no case of its own.
  const int from = invert ? hundredPercentValue : zeroPercentValue;
  const int to = invert ? zeroPercentValue : hundredPercentValue;
  // NaN fails both comparisons and leaves t at 0. Percents outside 0...100 stop at the nearer end.
  double t = 0;
  if (percent > 100) {
    t = 1;
  } else if (percent > 0) {
    t = percent / 100;
  }
  // Subtracting in double keeps far-apart ends from overflowing int. With ends 0 and 127, 50
  // percent gives 63.5, which rounds to 64.
  const double v = from + t * (static_cast<double>(to) - from);
  const long rounded = std::lround(v);  // half away from zero
  // The end values are not limited to the MIDI range before this point: ends 0 and 200 at 75
  // percent give 150, returned as 127.
  if (rounded <= 0) return 0;
  if (rounded > 127) return 127;
  return static_cast<int>(rounded);
}

const MIDIMapping& MIDIMapping::defaultMapping() {
  static const MIDIMapping mapping{};
  return mapping;
}

namespace {

Json toJson(const MacroControlConfig& m) {
  // Created as an object so that an empty map is still written as one.
  Json overrides = Json::object();
  for (const auto& [k, v] : m.rootOverrides) overrides[k] = v;
  return Json{{"channel", m.channel},       {"rootCC", m.rootCC},         {"scaleCC", m.scaleCC},
              {"rootLow", m.rootLow},       {"rootHigh", m.rootHigh},     {"rootSteps", m.rootSteps},
              {"sendScale", m.sendScale},   {"plugin", m.plugin},         {"scaleSteps", m.scaleSteps},
              {"scaleLow", m.scaleLow},     {"scaleHigh", m.scaleHigh},   {"majorValue", m.majorValue},
              {"minorValue", m.minorValue}, {"rootOverrides", overrides}, {"repeatCount", m.repeatCount},
              {"repeatGapMs", m.repeatGapMs}};
}

Json toJson(const IntensityMapping& i) {
  return Json{{"ccNumber", i.ccNumber},
              {"channel", i.channel},
              {"zeroPercentValue", i.zeroPercentValue},
              {"hundredPercentValue", i.hundredPercentValue},
              {"invert", i.invert}};
}

// Every key optional: missing or null keeps the default.
bool readMacro(const Json& j, MacroControlConfig& m) {
  // `m` arrives holding the defaults, which is what an absent key leaves in place.
  ObjectReader r(j);
  r.optional("channel", m.channel);
  r.optional("rootCC", m.rootCC);
  r.optional("scaleCC", m.scaleCC);
  r.optional("rootLow", m.rootLow);
  r.optional("rootHigh", m.rootHigh);
  r.optional("rootSteps", m.rootSteps);
  r.optional("sendScale", m.sendScale);
  r.optional("plugin", m.plugin);
  r.optional("scaleSteps", m.scaleSteps);
  r.optional("scaleLow", m.scaleLow);
  r.optional("scaleHigh", m.scaleHigh);
  r.optional("majorValue", m.majorValue);
  r.optional("minorValue", m.minorValue);
  r.optional("rootOverrides", m.rootOverrides);
  r.optional("repeatCount", m.repeatCount);
  r.optional("repeatGapMs", m.repeatGapMs);
  return r.ok();
}

// Every key required.
bool readIntensity(const Json& j, IntensityMapping& i) {
  ObjectReader r(j);
  r.required("ccNumber", i.ccNumber);
  r.required("channel", i.channel);
  r.required("zeroPercentValue", i.zeroPercentValue);
  r.required("hundredPercentValue", i.hundredPercentValue);
  r.required("invert", i.invert);
  return r.ok();
}

}  // namespace

std::string MIDIMapping::toJsonText() const {
  return json_detail::dump(
      Json{{"macro", toJson(macro)}, {"intensity", toJson(intensity)}, {"virtualSourceName", virtualSourceName}});
}

std::optional<MIDIMapping> MIDIMapping::fromJsonText(std::string_view text) {
  const auto j = json_detail::parse(text);
  if (!j) return std::nullopt;
  MIDIMapping mapping;
  ObjectReader r(*j);
  if (const Json* macro = r.nested("macro", /*isRequired=*/false)) {
    // The nested reader has its own state, so its failure must be passed on to the outer one.
    if (!readMacro(*macro, mapping.macro)) r.fail();
  }
  // Without this object the default intensity stays whole; once present, it must be complete.
  if (const Json* intensity = r.nested("intensity", /*isRequired=*/false)) {
    if (!readIntensity(*intensity, mapping.intensity)) r.fail();
  }
  r.optional("virtualSourceName", mapping.virtualSourceName);
  if (!r.ok()) return std::nullopt;
  return mapping;
}

}  // namespace kadenzo
