#include "ui/viewmodels/PitchClassCell.h"

#include "ui/viewmodels/MacroCalibrationModel.h"

namespace kadenzo::ui {

PitchClassCell::PitchClassCell(MacroCalibrationModel& owner, int pitchClass, QString name)
    : QObject(&owner), owner_(owner), pitchClass_(pitchClass), name_(std::move(name)) {}

void PitchClassCell::update(int value, bool overridden, const QString& help) {
  if (value == value_ && overridden == overridden_ && help == help_) return;
  value_ = value;
  overridden_ = overridden;
  help_ = help;
  Q_EMIT changed();
}

void PitchClassCell::adjust(int delta) { owner_.adjustRoot(pitchClass_, delta); }

void PitchClassCell::restoreFormula() { owner_.clearRootOverride(pitchClass_); }

}  // namespace kadenzo::ui
