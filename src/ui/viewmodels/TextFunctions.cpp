/*
 * Wraps the plain text rules for QML, converting between QString and UTF-8.
 */
#include "ui/viewmodels/TextFunctions.h"

#include <limits>

#include "models/KeyResult.h"
#include "ui/QtText.h"
#include "ui/texts/MacroTexts.h"
#include "ui/texts/OverviewTexts.h"

namespace kadenzo::ui {

QString TextFunctions::badgeLabel(const QString& source, bool analyzing) {
  return qt(texts::badgeLabel(keySourceFromRawValue(utf8(source)), analyzing));
}

QString TextFunctions::stepperProblem(const QString& text, int min, int max) {
  return qt(texts::stepperEntry(utf8(text), min, max).problem);
}

// Passes the whole int range, so the stepper's own limits are not checked here; a text without a
// value gives 0, so stepperProblem() has to be asked first.
int TextFunctions::stepperValue(const QString& text) {
  return texts::stepperEntry(utf8(text), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()).value.value_or(0);
}

QString TextFunctions::outOfRangeHint(int min, int max) { return qt(texts::outOfRangeHint(min, max)); }

}  // namespace kadenzo::ui
