/*
 * Computes the values the macro-control page displays and forwards its buttons. The constructor
 * registers one entry per displayed value: the member that holds it, the signal that reports it
 * and a lambda that derives it from the state or the bridge. The getters in the header hand out
 * just those members. The actions write no member here: each checks that there is a state, then
 * hands over to the state or the bridge.
 */
#include "ui/viewmodels/MacroControlModel.h"

#include "state/AppState.h"
#include "ui/QtText.h"
#include "ui/texts/MacroTexts.h"
#include "ui/texts/OverviewTexts.h"
#include "ui/texts/ViewTexts.h"

namespace kadenzo::ui {

MacroControlModel::MacroControlModel(QObject* parent) : StateViewModel(parent) {
  using M = MacroControlModel;
  auto& t = tracked();
  // Looks the mapping up on each call, so an entry that uses it reads the settings current at that
  // time. The explicit return type matters: without it the lambda would return a copy of the whole
  // config. Entries capture it by value because this local is gone once the constructor returns.
  const auto macro = [this]() -> const MacroControlConfig& { return state().mapping->macro; };
  t.add(this, &M::currentKeyText_, &M::currentKeyTextChanged, [this] { return appState()->currentKeyText(); });
  t.add(this, &M::statusText_, &M::statusTextChanged, [this] { return appState()->statusText(); });
  t.add(this, &M::rootCCValue_, &M::rootCCValueChanged, [this] { return appState()->rootCCValue(); });
  t.add(this, &M::scaleCCValue_, &M::scaleCCValueChanged, [this] { return appState()->scaleCCValue(); });
  t.add(this, &M::lastCalibrationValue_, &M::lastCalibrationValueChanged, [this] { return appState()->lastCalibrationValue(); });
  t.add(this, &M::statusDotColor_, &M::statusDotColorChanged, [this] { return qt(texts::macroStatusDotColor(*state().status)); });
  t.add(this, &M::confidenceText_, &M::confidenceTextChanged, [this] { return qt(texts::confidenceText(*state().confidence)); });
  // Both tile details take two inputs, the macro settings and the current key, so a change of
  // either can alter the text.
  t.add(this, &M::rootDetail_, &M::rootDetailChanged,
        [this, macro] { return qt(texts::rootTileDetail(macro(), *state().currentKey)); });
  t.add(this, &M::scaleDetail_, &M::scaleDetailChanged,
        [this, macro] { return qt(texts::scaleTileDetail(macro(), *state().currentKey)); });
  t.add(this, &M::showsScaleTile_, &M::showsScaleTileChanged, [macro] { return macro().sendScale; });
  t.add(this, &M::channelText_, &M::channelTextChanged,
        [this, macro] { return qt(texts::channelText(macro(), *state().broadcastAllChannels)); });
  t.add(this, &M::intensityTitle_, &M::intensityTitleChanged,
        [this] { return qt(texts::intensityColumnTitle(state().mapping->intensity.ccNumber)); });
  // Uses the stored mapping, whereas the mapping editor's preview uses its unsaved draft; the two
  // can differ until the draft is saved.
  t.add(this, &M::intensityValue_, &M::intensityValueChanged,
        [this] { return state().mapping->intensity.ccValue(*state().intensity); });
  t.add(this, &M::intensityPercent_, &M::intensityPercentChanged, [this] { return qt(texts::percentText(*state().intensity)); });
  t.add(this, &M::setupSteps_, &M::setupStepsChanged, [this] { return qtList(texts::macroSetupSteps(*state().mapping)); });
  t.add(this, &M::sweepRootTitle_, &M::sweepRootTitleChanged, [macro] { return qt(texts::sweepButtonTitle(macro().rootCC)); });
  t.add(this, &M::sweepScaleTitle_, &M::sweepScaleTitleChanged, [macro] { return qt(texts::sweepButtonTitle(macro().scaleCC)); });
  t.add(this, &M::sweepIntensityTitle_, &M::sweepIntensityTitleChanged,
        [this] { return qt(texts::intensitySweepTitle(state().mapping->intensity.ccNumber)); });
  t.add(this, &M::pauseTitle_, &M::pauseTitleChanged, [this] { return qt(texts::pauseButtonTitle(*state().isDetectionPaused)); });
}

void MacroControlModel::sweepRoot() {
  // The test has to come first: state() yields a reference, which leaves nothing to check
  // afterwards.
  if (hasState()) state().sweep(MacroCCRole::root);
}

void MacroControlModel::sweepScale() {
  if (hasState()) state().sweep(MacroCCRole::scale);
}

void MacroControlModel::sweepIntensity() {
  if (hasState()) state().sweepIntensity();
}

void MacroControlModel::reapplyKey() {
  // Key and pause actions go through the bridge, while the sweeps call the state directly;
  // hasState() guards both routes.
  if (hasState()) appState()->reapplyKey();
}

void MacroControlModel::togglePause() {
  if (hasState()) appState()->togglePause();
}

}  // namespace kadenzo::ui
