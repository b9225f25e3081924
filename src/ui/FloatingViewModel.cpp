/*
 * Derives the floating panel's display values from the application state and keeps them in members
 * with change signals. The constructor registers one computation per value; refresh() runs them
 * through tracked_ whenever the connected model emits refreshed, and once when a model is set.
 * Intensity also flows the other way, from setIntensity() into the state.
 */
#include "ui/FloatingViewModel.h"

#include "state/AppState.h"
#include "ui/AppStateModel.h"
#include "ui/FloatingTexts.h"
#include "ui/QtText.h"
#include "ui/ViewTexts.h"

namespace kadenzo::ui {

FloatingViewModel::FloatingViewModel(QObject* parent) : QObject(parent) {
  using M = FloatingViewModel;
  // Each value is computed only while a model is set (refresh() checks it first).
  const auto state = [this]() -> const AppState& { return appState_->state(); };
  // The computations copy `state`, which holds only `this`, so they follow whichever model is set
  // when they run and need no new registration after setAppState().
  auto& t = tracked_;
  t.add(this, &M::intensity_, &M::intensityChanged, [state] { return *state().intensity; });
  t.add(this, &M::sourceLabel_, &M::sourceLabelChanged,
        [state] { return qt(floating::sourceLabel(*state().keySource, *state().isAnalyzing)); });
  t.add(this, &M::sourceTag_, &M::sourceTagChanged, [state] { return qt(floating::sourceTag(*state().keySource)); });
  t.add(this, &M::sourceHelp_, &M::sourceHelpChanged,
        [state] { return qt(floating::sourceHelp(*state().keySource, *state().isAnalyzing)); });
  t.add(this, &M::compactSongLine_, &M::compactSongLineChanged,
        [state] { return qt(floating::compactSongLine(*state().song)); });
  t.add(this, &M::expandedSongLine_, &M::expandedSongLineChanged,
        [state] { return qt(floating::expandedSongLine(*state().song)); });
  t.add(this, &M::decisionLine_, &M::decisionLineChanged, [state] {
    const AppState& s = state();
    return qt(floating::decisionLine(*s.keySource, s.stabilizerSnapshot->silenceRemaining, *s.decisionLog));
  });
  t.add(this, &M::confidenceText_, &M::confidenceTextChanged,
        [state] { return qt(floating::confidenceText(*state().confidence)); });
  t.add(this, &M::confidenceBarValue_, &M::confidenceBarValueChanged,
        [state] { return floating::confidenceBarValue(*state().confidence); });
  t.add(this, &M::intensityText_, &M::intensityTextChanged,
        [state] { return qt(texts::percentText(*state().intensity)); });
  t.add(this, &M::controlNumbersText_, &M::controlNumbersTextChanged, [state] {
    const auto& macro = state().mapping->macro;
    return qt(floating::controlNumbersText(macro.rootCC, macro.scaleCC));
  });
  t.add(this, &M::pauseSymbol_, &M::pauseSymbolChanged,
        [state] { return qt(floating::pauseSymbol(*state().isDetectionPaused)); });
  t.add(this, &M::pauseHelp_, &M::pauseHelpChanged,
        [state] { return qt(floating::pauseHelp(*state().isDetectionPaused)); });
  t.add(this, &M::modeHelp_, &M::modeHelpChanged, [state] { return qt(floating::modeHelp(*state().detectionMode)); });
}

// The old connection goes first, so a replaced model no longer triggers refresh(). With null the
// members keep their last values, because refresh() then does nothing. Handlers of appStateChanged
// run before the new values are computed.
void FloatingViewModel::setAppState(AppStateModel* model) {
  if (appState_ == model) return;
  disconnect(refreshed_);
  appState_ = model;
  if (appState_) refreshed_ = connect(appState_, &AppStateModel::refreshed, this, &FloatingViewModel::refresh);
  Q_EMIT appStateChanged();
  refresh();
}

// Does nothing without a model.
void FloatingViewModel::setIntensity(double percent) {
  if (!appState_) return;
  AppState& s = appState_->state();
  s.intensity = percent;
  // The state's refresh comes a turn later; this value is in place now.
  if (*s.intensity == intensity_) return;
  // Takes the value read back from the state, not `percent`, so the member equals what the state
  // holds.
  intensity_ = *s.intensity;
  Q_EMIT intensityChanged();
}

// The check guards the computations, which dereference appState_ unconditionally.
void FloatingViewModel::refresh() {
  if (appState_) tracked_.refresh();
}

}  // namespace kadenzo::ui
