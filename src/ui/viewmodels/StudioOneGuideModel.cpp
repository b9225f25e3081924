/*
 * Registers how each guide text is computed; the base class then recomputes them whenever the
 * bridge refreshes. The compute functions read state() without a check, which holds because the
 * base refreshes only with a bridge set. The constructor therefore must not refresh by itself, as
 * SettingsModel does, and the texts stay empty until a bridge arrives.
 */
#include "ui/viewmodels/StudioOneGuideModel.h"

#include "state/AppState.h"
#include "ui/QtText.h"
#include "ui/texts/MacroTexts.h"

namespace kadenzo::ui {

StudioOneGuideModel::StudioOneGuideModel(QObject* parent) : StateViewModel(parent) {
  using M = StudioOneGuideModel;
  auto& t = tracked();
  // The explicit return type keeps this a reference; plain deduction would copy the whole mapping
  // on each call.
  const auto mapping = [this]() -> const MIDIMapping& { return *state().mapping; };
  t.add(this, &M::sourceChip_, &M::sourceChipChanged, [mapping] { return qt(texts::guideSourceChip(mapping())); });
  t.add(this, &M::steps_, &M::stepsChanged, [mapping] { return qtList(texts::guideSteps(mapping())); });
  t.add(this, &M::rootValue_, &M::rootValueChanged, [mapping] { return qt(texts::ccText(mapping().macro.rootCC)); });
  t.add(this, &M::rootDetail_, &M::rootDetailChanged,
        [this] { return qt(texts::guideRootDetail(*state().currentKey, state().rootCCValue())); });
  t.add(this, &M::scaleValue_, &M::scaleValueChanged, [mapping] { return qt(texts::ccText(mapping().macro.scaleCC)); });
  t.add(this, &M::scaleDetail_, &M::scaleDetailChanged, [mapping] { return qt(texts::guideScaleDetail(mapping().macro)); });
  t.add(this, &M::intensityValue_, &M::intensityValueChanged,
        [mapping] { return qt(texts::ccText(mapping().intensity.ccNumber)); });
  t.add(this, &M::intensityDetail_, &M::intensityDetailChanged,
        [this, mapping] { return qt(texts::guideIntensityDetail(*state().intensity, mapping().intensity)); });
  t.add(this, &M::channelValue_, &M::channelValueChanged,
        [this, mapping] { return qt(texts::channelText(mapping().macro, *state().broadcastAllChannels)); });
}

}  // namespace kadenzo::ui
