/*
 * Ties two tables together by key: kSteppers holds the text and range, field() finds the int
 * inside the mapping. Both ways of editing end in set(), which limits, compares and writes; step()
 * only works out the target first. Ranges bind edits, not loaded values, so the reading methods
 * accept any number. A new stepper needs an entry in both tables: without one in field() it would
 * read as 0 and refuse edits.
 */
#include "ui/viewmodels/MappingDraft.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "midi/KeyMIDIMapper.h"

namespace kadenzo::ui {

namespace {

// Row order is the order that steppers() and outOfRange() report. Both limits are inclusive. The
// size is written out, so it must grow with the rows; a size larger than the row count compiles
// and leaves blank entries. Texts end in a space because label() joins the parts with nothing
// between.
constexpr std::array<MappingDraft::Stepper, 17> kSteppers = {{
    {"rootCC", "Root CC 编号 ", "", 0, 127},
    {"scaleCC", "Scale CC 编号 ", "", 0, 127},
    {"channel", "旋钮通道 ", "", 1, 16},
    {"rootLow", "低档 CC ", "", 0, 127},
    {"rootHigh", "高档 CC ", "", 0, 127},
    {"rootSteps", "档位数 ", "", 2, 24},
    {"scaleSteps", "调式参数总数 ", "", 3, 40},
    {"scaleLow", "Scale 低档 ", "", 0, 127},
    {"scaleHigh", "Scale 高档 ", "", 0, 127},
    {"majorValue", "Major CC ", "", 0, 127},
    {"minorValue", "Minor CC ", "", 0, 127},
    {"repeatCount", "每条连发 ", " 次", 1, 5},
    {"repeatGapMs", "间隔 ", " ms", 5, 200},
    {"intensityCC", "CC 编号 ", "", 0, 127},
    {"intensityChannel", "通道 ", "", 1, 16},
    {"zeroPercentValue", "0% 对应值 ", "", 0, 127},
    {"hundredPercentValue", "100% 对应值 ", "", 0, 127},
}};

// The two values governed by sendScale; scaleCC, scaleSteps and the Scale ends stay editable while
// it is off.
bool isScaleValue(std::string_view key) { return key == "majorValue" || key == "minorValue"; }

}  // namespace

std::span<const MappingDraft::Stepper> MappingDraft::steppers() { return kSteppers; }

const MappingDraft::Stepper* MappingDraft::stepper(std::string_view key) {
  const auto* found = std::find_if(kSteppers.begin(), kSteppers.end(), [key](const Stepper& s) { return s.key == key; });
  return found == kSteppers.end() ? nullptr : found;
}

// The other overload only looks up an address and writes nothing, and the result is const again,
// so one key list serves both.
const int* MappingDraft::field(std::string_view key) const { return const_cast<MappingDraft*>(this)->field(key); }

// The pointer leads into mapping_ itself, so writing through it edits the draft. "channel" is the
// macro channel; the intensity one is "intensityChannel".
int* MappingDraft::field(std::string_view key) {
  MacroControlConfig& m = mapping_.macro;
  IntensityMapping& i = mapping_.intensity;
  if (key == "rootCC") return &m.rootCC;
  if (key == "scaleCC") return &m.scaleCC;
  if (key == "channel") return &m.channel;
  if (key == "rootLow") return &m.rootLow;
  if (key == "rootHigh") return &m.rootHigh;
  if (key == "rootSteps") return &m.rootSteps;
  if (key == "scaleSteps") return &m.scaleSteps;
  if (key == "scaleLow") return &m.scaleLow;
  if (key == "scaleHigh") return &m.scaleHigh;
  if (key == "majorValue") return &m.majorValue;
  if (key == "minorValue") return &m.minorValue;
  if (key == "repeatCount") return &m.repeatCount;
  if (key == "repeatGapMs") return &m.repeatGapMs;
  if (key == "intensityCC") return &i.ccNumber;
  if (key == "intensityChannel") return &i.channel;
  if (key == "zeroPercentValue") return &i.zeroPercentValue;
  if (key == "hundredPercentValue") return &i.hundredPercentValue;
  return nullptr;
}

int MappingDraft::value(std::string_view key) const {
  const int* f = field(key);
  return f ? *f : 0;
}

std::string MappingDraft::label(std::string_view key) const {
  const Stepper* s = stepper(key);
  if (!s) return {};
  return std::string(s->text) + std::to_string(value(key)) + std::string(s->suffix);
}

// An unknown key counts as enabled here; set() turns it away by its null tests.
bool MappingDraft::isEnabled(std::string_view key) const { return !isScaleValue(key) || mapping_.macro.sendScale; }

bool MappingDraft::isInRange(std::string_view key) const {
  const Stepper* s = stepper(key);
  // Without a stepper there is no range to violate.
  if (!s) return true;
  const int v = value(key);
  return v >= s->min && v <= s->max;
}

std::vector<std::string_view> MappingDraft::outOfRange() const {
  std::vector<std::string_view> out;
  for (const Stepper& s : kSteppers) {
    if (!isInRange(s.key)) out.push_back(s.key);
  }
  return out;
}

bool MappingDraft::set(std::string_view key, int value) {
  const Stepper* s = stepper(key);
  int* f = field(key);
  if (!s || !f || !isEnabled(key)) return false;
  // Limits before comparing: 300 for a rootCC of 127 becomes 127 and reports no change, while 50
  // for a loaded scaleSteps of 50 becomes 40 and does.
  const int v = std::clamp(value, s->min, s->max);
  if (v == *f) return false;
  *f = v;
  // Reached only after a real change, so setting the count already held keeps hand-set Major and
  // Minor values. Otherwise both are overwritten, even while Scale is not sent. Steps count from
  // 0, and the minimum of 3 guarantees that index 2 exists.
  if (key == "scaleSteps") {
    MacroControlConfig& m = mapping_.macro;
    m.majorValue = KeyMIDIMapper::steppedValue(1, v, m.scaleLow, m.scaleHigh);
    m.minorValue = KeyMIDIMapper::steppedValue(2, v, m.scaleLow, m.scaleHigh);
  }
  return true;
}

bool MappingDraft::step(std::string_view key, int delta) {
  const Stepper* s = stepper(key);
  if (!s) return false;
  // In 64 bits: a value loaded from a document may sit at the edge of int.
  const auto moved = std::clamp<std::int64_t>(std::int64_t{value(key)} + delta, s->min, s->max);
  // From a loaded rootCC of 200, +1 gives 201 and -1 gives 199, and both land on 127. The limited
  // value fits an int, so the cast loses nothing.
  return set(key, static_cast<int>(moved));
}

}  // namespace kadenzo::ui
