/*
 * Derives display texts from the application state and passes edits back to it. The constructor
 * registers one lambda per text, and each `refreshed` signal of the attached model reruns them
 * through refresh(). Without a model the texts use fallbacks (opacity 1.0, an empty source name)
 * and edits do nothing.
 */
#include "ui/SettingsModel.h"

#include <QVariantMap>

#include "state/AppState.h"
#include "ui/QtText.h"
#include "ui/SettingsTexts.h"

namespace kadenzo::ui {

SettingsModel::SettingsModel(QObject* parent) : QObject(parent) {
  using M = SettingsModel;
  tracked_.add(this, &M::opacityText_, &M::opacityTextChanged,
               [this] { return qt(texts::opacityText(appState_ ? *appState_->state().opacity : 1.0)); });
  tracked_.add(this, &M::setupHint_, &M::setupHintChanged, [this] {
    return qt(texts::sourceSetupHint(appState_ ? appState_->state().mapping->virtualSourceName : std::string()));
  });
  // The texts get their first values with this object's signals blocked.
  const QSignalBlocker quiet(this);
  tracked_.refresh();
}

void SettingsModel::setAppState(AppStateModel* model) {
  if (appState_ == model) return;
  // Cut first, so that the previous model can no longer trigger a refresh here.
  disconnect(refreshed_);
  appState_ = model;
  if (appState_) refreshed_ = connect(appState_, &AppStateModel::refreshed, this, &SettingsModel::refresh);
  Q_EMIT appStateChanged();
  refresh();
}

void SettingsModel::refresh() { tracked_.refresh(); }

QVariantList SettingsModel::detectionModes() {
  QVariantList out;
  for (const DetectionMode mode : kAllDetectionModes) {
    out.push_back(QVariantMap{{QStringLiteral("value"), qt(rawValue(mode))},
                              {QStringLiteral("label"), qt(AppState::modeLabel(mode))}});
  }
  return out;
}

void SettingsModel::setFloatingVisible(bool visible) {
  // toggleFloating() flips, so an equal value must stop here: passing true while the panel is
  // visible would hide it.
  if (!appState_ || visible == *appState_->state().isFloatingVisible) return;
  appState_->toggleFloating();
}

void SettingsModel::applySourceName(const QString& name) {
  if (appState_) appState_->state().updateVirtualSourceName(utf8(name));
}

void SettingsModel::reassertKeyAndIntensity() {
  if (!appState_) return;
  AppState& state = appState_->state();
  state.reapplyKey();
  state.sendIntensity(true);
}

}  // namespace kadenzo::ui
