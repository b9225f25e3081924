/*
 * Backs the calibration view: it exposes the macro settings as tracked values and sends edits back
 * to the state. The number fields share one table that gives their limits and the way an edit is
 * applied, so the displayed ranges and the clamping in step() and set() agree. The root values
 * have one cell object per pitch class, updated after a refresh, whose requests come back to this
 * model as signals. Edits do not change the fields here; they act on the state, and the tracked
 * values follow from it.
 */
#include "ui/viewmodels/MacroCalibrationModel.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "state/AppState.h"
#include "ui/QtText.h"
#include "ui/texts/MacroTexts.h"

namespace kadenzo::ui {

namespace {

// How an edit of a stepper reaches the state.
enum class Setter {
  editAndResend,  // updateMacro with a resend
  scaleCount,     // setScaleSteps
  scaleRange,     // updateMacro without a resend, then the Major/Minor values recomputed
};

// One stepper's key, its place in the configuration and its limits, both inclusive. The member
// pointer lets the same code read and write any of the fields.
struct Field {
  std::string_view key;
  int MacroControlConfig::*member;
  int min;
  int max;
  Setter setter;
};

constexpr std::array<Field, 9> kFields = {{
    {"rootCC", &MacroControlConfig::rootCC, 0, 127, Setter::editAndResend},
    {"scaleCC", &MacroControlConfig::scaleCC, 0, 127, Setter::editAndResend},
    {"channel", &MacroControlConfig::channel, 1, 16, Setter::editAndResend},
    {"rootSteps", &MacroControlConfig::rootSteps, 2, 24, Setter::editAndResend},
    {"rootLow", &MacroControlConfig::rootLow, 0, 127, Setter::editAndResend},
    {"rootHigh", &MacroControlConfig::rootHigh, 0, 127, Setter::editAndResend},
    {"scaleSteps", &MacroControlConfig::scaleSteps, 3, 40, Setter::scaleCount},
    {"scaleLow", &MacroControlConfig::scaleLow, 0, 127, Setter::scaleRange},
    {"scaleHigh", &MacroControlConfig::scaleHigh, 0, 127, Setter::scaleRange},
}};

// Returns null for an unknown key, which step() and set() treat as nothing to do.
const Field* fieldNamed(const QString& key) {
  const std::string name = utf8(key);
  const auto* found = std::find_if(kFields.begin(), kFields.end(), [&name](const Field& f) { return f.key == name; });
  return found == kFields.end() ? nullptr : found;
}

}  // namespace

MacroCalibrationModel::MacroCalibrationModel(QObject* parent) : StateViewModel(parent) {
  using M = MacroCalibrationModel;
  auto& t = tracked();
  // Fetches the configuration anew at each call, so the functions below never hold on to an older
  // one. The explicit return type keeps it a reference; a deduced one would copy the
  // configuration.
  const auto macro = [this]() -> const MacroControlConfig& { return state().mapping->macro; };
  t.add(this, &M::broadcastAllChannels_, &M::broadcastAllChannelsChanged, [this] { return appState()->broadcastAllChannels(); });
  // All fields travel in one map under their keys, so a change to one of them signals the whole
  // map. The value is passed on as stored, not clamped: a channel of 0 would appear with inRange
  // false, because its minimum is 1.
  t.add(this, &M::fields_, &M::fieldsChanged, [macro] {
    QVariantMap out;
    for (const Field& f : kFields) {
      const int value = macro().*f.member;
      out.insert(qt(f.key), QVariantMap{{QStringLiteral("value"), value},
                                        {QStringLiteral("min"), f.min},
                                        {QStringLiteral("max"), f.max},
                                        {QStringLiteral("inRange"), value >= f.min && value <= f.max}});
    }
    return out;
  });
  t.add(this, &M::sendScale_, &M::sendScaleChanged, [macro] { return macro().sendScale; });
  // The position in pluginChoices(): 0 for an empty id, otherwise the preset's position plus one,
  // so the first preset gives 1. An id that matches no preset gives -1, which is no entry of that
  // list.
  t.add(this, &M::pluginIndex_, &M::pluginIndexChanged, [macro] {
    const std::string& id = macro().plugin;
    if (id.empty()) return 0;
    const auto& all = TuningPluginPreset::all;
    const auto* found = std::find_if(all.begin(), all.end(), [&id](const TuningPluginPreset& p) { return p.id == id; });
    return found == all.end() ? -1 : static_cast<int>(found - all.begin()) + 1;
  });
  t.add(this, &M::showsScaleSteps_, &M::showsScaleStepsChanged, [macro] { return !texts::presetNamed(macro().plugin); });
  t.add(this, &M::majorValue_, &M::majorValueChanged, [macro] { return macro().majorValue; });
  t.add(this, &M::minorValue_, &M::minorValueChanged, [macro] { return macro().minorValue; });
  // The cells are made once, before there is a state, and owned by this model. Later refreshes
  // update them in place, so a view can keep its references.
  for (PitchClass pc : PitchClass::allCases) {
    auto* cell = new PitchClassCell(pc.rawValue(), qt(pc.ascii()), this);
    connect(cell, &PitchClassCell::adjustRequested, this, &MacroCalibrationModel::adjustRoot);
    connect(cell, &PitchClassCell::restoreFormulaRequested, this, &MacroCalibrationModel::clearRootOverride);
    cells_.push_back(cell);
  }
}

// Reads the state without checking for it, so it may run only while a model is set.
void MacroCalibrationModel::refreshed() {
  const MacroControlConfig& macro = state().mapping->macro;
  for (PitchClassCell* cell : cells_) {
    // The conversion is dereferenced unchecked because the cell was created with the raw value of
    // a listed pitch class.
    const PitchClass pc = *PitchClass::fromRawValue(cell->pitchClass());
    const bool overridden = texts::isOverridden(macro, pc);
    cell->update(state().rootValue(pc), overridden, qt(texts::cellHelp(overridden)));
  }
}

// The order must match pluginIndex and choosePlugin(): the custom entry first, then the presets in
// table order.
QStringList MacroCalibrationModel::pluginChoices() {
  QStringList out{QStringLiteral("自定义")};
  for (const auto& preset : TuningPluginPreset::all) out.push_back(qt(preset.name));
  return out;
}

void MacroCalibrationModel::step(const QString& key, int delta) {
  const Field* f = fieldNamed(key);
  if (!f || !hasState()) return;
  // Adds in 64 bits so that a large delta cannot overflow an int before it is clamped. With rootCC
  // at 120, a step of 10 gives 130 and ends at 127.
  const auto moved = std::clamp<std::int64_t>(std::int64_t{state().mapping->macro.*f->member} + delta, f->min, f->max);
  set(key, static_cast<int>(moved));
}

void MacroCalibrationModel::set(const QString& key, int value) {
  const Field* f = fieldNamed(key);
  if (!f || !hasState()) return;
  const int v = std::clamp(value, f->min, f->max);
  AppState& s = state();
  // Compared after clamping, so a request beyond a limit already reached does not trigger another
  // update or resend.
  if (s.mapping->macro.*f->member == v) return;
  const auto member = f->member;
  switch (f->setter) {
    case Setter::editAndResend: s.updateMacro(true, [member, v](MacroControlConfig& m) { m.*member = v; }); break;
    case Setter::scaleCount: s.setScaleSteps(v); break;
    case Setter::scaleRange:
      // The new bound has to be stored first, since the recalculation takes no arguments and works
      // from the state. The update itself asks for no resend.
      s.updateMacro(false, [member, v](MacroControlConfig& m) { m.*member = v; });
      s.recalcScaleValues();
      break;
  }
}

void MacroCalibrationModel::setBroadcastAllChannels(bool on) {
  if (hasState()) appState()->setBroadcastAllChannels(on);
}

void MacroCalibrationModel::setSendScale(bool on) {
  if (hasState()) state().updateMacro(true, [on](MacroControlConfig& m) { m.sendScale = on; });
}

void MacroCalibrationModel::choosePlugin(int index) {
  // Picking the choice already shown changes nothing (a preset applied again would undo Major/Minor
  // adjustments).
  if (!hasState() || index == pluginIndex_) return;
  const auto& all = TuningPluginPreset::all;
  // Index 2 selects all[1], because the custom entry takes position 0. Index 0 and anything
  // outside the list select no preset.
  if (index >= 1 && index <= static_cast<int>(all.size())) {
    state().selectTuningPlugin(all[static_cast<std::size_t>(index - 1)]);
  } else {
    state().selectTuningPlugin(std::nullopt);
  }
}

// Runs the same recalculation that follows an edit of scaleLow or scaleHigh, here without changing
// a bound.
void MacroCalibrationModel::recalculate() {
  if (hasState()) state().recalcScaleValues();
}

// Also the target of the cells' adjust signal. A number that is no pitch class is ignored, as it
// is in clearRootOverride().
void MacroCalibrationModel::adjustRoot(int pitchClass, int delta) {
  const auto pc = PitchClass::fromRawValue(pitchClass);
  if (pc && hasState()) state().adjustRoot(*pc, delta);
}

void MacroCalibrationModel::clearRootOverride(int pitchClass) {
  const auto pc = PitchClass::fromRawValue(pitchClass);
  if (pc && hasState()) state().clearRootOverride(*pc);
}

void MacroCalibrationModel::clearAllRootOverrides() {
  if (hasState()) state().clearAllRootOverrides();
}

// `major` picks which of the two scale values moves by `delta`. No limit is applied here, unlike
// in step().
void MacroCalibrationModel::adjustScale(bool major, int delta) {
  if (hasState()) state().adjustScale(major, delta);
}

}  // namespace kadenzo::ui
