/*
 * Connects the mapping draft to QML and to the state. Edits change draft_ and then call edited(),
 * which refreshes the tracked members; step() and set() skip that when the draft reports no
 * change. The stored mapping enters through reload() and leaves through save().
 */
#include "ui/viewmodels/MappingEditorModel.h"

#include "state/AppState.h"
#include "ui/QtText.h"
#include "ui/texts/MacroTexts.h"

namespace kadenzo::ui {

MappingEditorModel::MappingEditorModel(QObject* parent) : StateViewModel(parent) {
  using M = MappingEditorModel;
  auto& t = tracked();
  t.add(this, &M::broadcastAllChannels_, &M::broadcastAllChannelsChanged, [this] { return appState()->broadcastAllChannels(); });
  t.add(this, &M::fields_, &M::fieldsChanged, [this] {
    QVariantMap out;
    // Rebuilds the map for all steppers because one edit can touch several: a new scaleSteps also
    // moves majorValue and minorValue, and sendScale switches their enabled flag.
    for (const auto& s : MappingDraft::steppers()) {
      out.insert(qt(s.key), QVariantMap{{QStringLiteral("label"), qt(draft_.label(s.key))},
                                        {QStringLiteral("text"), qt(s.text)},
                                        {QStringLiteral("suffix"), qt(s.suffix)},
                                        {QStringLiteral("value"), draft_.value(s.key)},
                                        {QStringLiteral("min"), s.min},
                                        {QStringLiteral("max"), s.max},
                                        {QStringLiteral("enabled"), draft_.isEnabled(s.key)},
                                        {QStringLiteral("inRange"), draft_.isInRange(s.key)}});
    }
    return out;
  });
  t.add(this, &M::sendScale_, &M::sendScaleChanged, [this] { return draft_.mapping().macro.sendScale; });
  t.add(this, &M::invert_, &M::invertChanged, [this] { return draft_.mapping().intensity.invert; });
  // Combines the state's live intensity with the draft's unsaved settings.
  t.add(this, &M::preview_, &M::previewChanged,
        [this] { return qt(texts::intensityPreview(*state().intensity, draft_.mapping().intensity)); });
}

// The draft emits no signals, so each change to it must be followed by this call or QML keeps
// showing the old values.
void MappingEditorModel::edited() { refresh(); }

void MappingEditorModel::setBroadcastAllChannels(bool on) {
  if (hasState()) appState()->setBroadcastAllChannels(on);
}

void MappingEditorModel::reload() {
  if (!hasState()) return;
  draft_.replace(*state().mapping);
  edited();
}

void MappingEditorModel::step(const QString& key, int delta) {
  if (draft_.step(utf8(key), delta)) edited();
}

void MappingEditorModel::set(const QString& key, int value) {
  if (draft_.set(utf8(key), value)) edited();
}

void MappingEditorModel::setSendScale(bool on) {
  draft_.setSendScale(on);
  edited();
}

void MappingEditorModel::setInvert(bool on) {
  draft_.setInvert(on);
  edited();
}

void MappingEditorModel::resetToDefaults() {
  // Also replaces the fields the editor does not show, so a following save() overwrites those in
  // the state too.
  draft_.replace(MIDIMapping::defaultMapping());
  edited();
}

void MappingEditorModel::save() {
  if (!hasState()) return;
  AppState& s = state();
  // Assign first: commitMapping() takes no argument, so the new mapping must already be in the
  // state.
  s.mapping = draft_.mapping();
  s.commitMapping();
}

}  // namespace kadenzo::ui
