/*
 * Holds one cell's values and announces their change to QML.
 */
#include "ui/viewmodels/PitchClassCell.h"

#include <utility>

namespace kadenzo::ui {

PitchClassCell::PitchClassCell(int pitchClass, QString name, QObject* parent)
    : QObject(parent), pitchClass_(pitchClass), name_(std::move(name)) {}

void PitchClassCell::update(int value, bool overridden, const QString& help) {
  if (value == value_ && overridden == overridden_ && help == help_) return;
  // All three are stored before the shared signal, so its listeners read one consistent update.
  value_ = value;
  overridden_ = overridden;
  help_ = help;
  Q_EMIT changed();
}

}  // namespace kadenzo::ui
