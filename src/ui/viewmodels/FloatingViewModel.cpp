/*
 * Fills the floating panel's properties from the application state and passes its buttons' actions
 * on. The constructor registers a field, its change signal and a function that computes the value
 * with the base's tracker, and the base's refresh then runs those functions. Some values are read
 * ready-made from the bridge, others are built from the raw state by the text functions. The
 * actions go the other way: they call the bridge and leave the fields here alone, so a result
 * comes back through the tracked values.
 */
#include "ui/viewmodels/FloatingViewModel.h"

#include "state/AppState.h"
#include "ui/QtText.h"
#include "ui/texts/FloatingTexts.h"
#include "ui/texts/ViewTexts.h"
#include "ui/viewmodels/AppStateModel.h"

namespace kadenzo::ui {

FloatingViewModel::FloatingViewModel(QObject* parent) : StateViewModel(parent) {
  using M = FloatingViewModel;
  // Each value is computed only while a model is set (the base's refresh checks it first).
  auto& t = tracked();
  t.add(this, &M::intensity_, &M::intensityChanged, [this] { return appState()->intensity(); });
  t.add(this, &M::keySource_, &M::keySourceChanged, [this] { return appState()->keySource(); });
  t.add(this, &M::isAnalyzing_, &M::isAnalyzingChanged, [this] { return appState()->isAnalyzing(); });
  t.add(this, &M::statusText_, &M::statusTextChanged, [this] { return appState()->statusText(); });
  // Depends on two parts of the state, so the label can change when analysis starts or stops
  // although the source stays the same.
  t.add(this, &M::sourceLabel_, &M::sourceLabelChanged,
        [this] { return qt(floating::sourceLabel(*state().keySource, *state().isAnalyzing)); });
  t.add(this, &M::sourceTag_, &M::sourceTagChanged, [this] { return qt(floating::sourceTag(*state().keySource)); });
  t.add(this, &M::sourceHelp_, &M::sourceHelpChanged,
        [this] { return qt(floating::sourceHelp(*state().keySource, *state().isAnalyzing)); });
  t.add(this, &M::compactSongLine_, &M::compactSongLineChanged,
        [this] { return qt(floating::compactSongLine(*state().song)); });
  t.add(this, &M::expandedSongLine_, &M::expandedSongLineChanged,
        [this] { return qt(floating::expandedSongLine(*state().song)); });
  // Joins the key source, the stabilizer's remaining silence and the decision log, so a change in
  // one of them can alter the line.
  t.add(this, &M::decisionLine_, &M::decisionLineChanged, [this] {
    const AppState& s = state();
    return qt(floating::decisionLine(*s.keySource, s.stabilizerSnapshot->silenceRemaining, *s.decisionLog));
  });
  t.add(this, &M::confidenceText_, &M::confidenceTextChanged,
        [this] { return qt(floating::confidenceText(*state().confidence)); });
  // Computed from the same confidence as the text above, so bar and text describe one reading.
  t.add(this, &M::confidenceBarValue_, &M::confidenceBarValueChanged,
        [this] { return floating::confidenceBarValue(*state().confidence); });
  t.add(this, &M::intensityText_, &M::intensityTextChanged,
        [this] { return qt(texts::percentText(*state().intensity)); });
  t.add(this, &M::rootCCValue_, &M::rootCCValueChanged, [this] { return appState()->rootCCValue(); });
  t.add(this, &M::scaleCCValue_, &M::scaleCCValueChanged, [this] { return appState()->scaleCCValue(); });
  // These are the configured controller numbers from the mapping, while the two values above are
  // what the bridge reports for those controllers.
  t.add(this, &M::controlNumbersText_, &M::controlNumbersTextChanged, [this] {
    const auto& macro = state().mapping->macro;
    return qt(floating::controlNumbersText(macro.rootCC, macro.scaleCC));
  });
  t.add(this, &M::pauseSymbol_, &M::pauseSymbolChanged,
        [this] { return qt(floating::pauseSymbol(*state().isDetectionPaused)); });
  t.add(this, &M::pauseHelp_, &M::pauseHelpChanged,
        [this] { return qt(floating::pauseHelp(*state().isDetectionPaused)); });
  t.add(this, &M::modeHelp_, &M::modeHelpChanged, [this] { return qt(floating::modeHelp(*state().detectionMode)); });
}

// Does not write intensity_ itself: the field follows when the tracked value is next computed from
// the bridge. Without a state the write is dropped.
void FloatingViewModel::setIntensity(double percent) {
  if (hasState()) appState()->setIntensity(percent);
}

// The symbol and help are not switched here; both are derived from isDetectionPaused, so they
// cannot disagree with each other.
void FloatingViewModel::togglePause() {
  if (hasState()) appState()->togglePause();
}
void FloatingViewModel::cycleDetectionMode() {
  if (hasState()) appState()->cycleDetectionMode();
}
void FloatingViewModel::openMainWindow() {
  if (hasState()) appState()->openMainWindow();
}
void FloatingViewModel::toggleFloating() {
  if (hasState()) appState()->toggleFloating();
}

}  // namespace kadenzo::ui
