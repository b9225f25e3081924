/*
 * Mirrors application settings into cached properties and sends writes back through the bridge. A
 * setter leaves the cache alone: the new value shows up when the bridge next refreshes and the
 * compute functions registered in the constructor read it again. Without a bridge, the setters do
 * nothing and the caches hold their defaults.
 */
#include "ui/viewmodels/SettingsModel.h"

#include <QVariantMap>

#include "state/AppState.h"
#include "ui/QtText.h"
#include "ui/texts/SettingsTexts.h"

namespace kadenzo::ui {

SettingsModel::SettingsModel(QObject* parent) : StateViewModel(parent) {
  using M = SettingsModel;
  // Also computed once without a bridge, below: those values keep their defaults then.
  tracked().add(this, &M::isAlwaysOnTop_, &M::isAlwaysOnTopChanged,
                [this] { return hasState() ? appState()->isAlwaysOnTop() : isAlwaysOnTop_; });
  tracked().add(this, &M::isFloatingVisible_, &M::isFloatingVisibleChanged,
                [this] { return hasState() ? appState()->isFloatingVisible() : isFloatingVisible_; });
  tracked().add(this, &M::opacity_, &M::opacityChanged, [this] { return hasState() ? appState()->opacity() : opacity_; });
  tracked().add(this, &M::detectionMode_, &M::detectionModeChanged,
                [this] { return hasState() ? appState()->detectionMode() : detectionMode_; });
  tracked().add(this, &M::demoMode_, &M::demoModeChanged, [this] { return hasState() ? appState()->demoMode() : demoMode_; });
  tracked().add(this, &M::opacityText_, &M::opacityTextChanged,
                [this] { return qt(texts::opacityText(hasState() ? *state().opacity : 1.0)); });
  tracked().add(this, &M::setupHint_, &M::setupHintChanged, [this] {
    return qt(texts::sourceSetupHint(hasState() ? state().mapping->virtualSourceName : std::string()));
  });
  // This first computation gives opacityText_ and setupHint_ a text before a bridge exists. The
  // signals stay blocked until the constructor returns, since it only fills the initial values.
  const QSignalBlocker quiet(this);
  tracked().refresh();
}

QVariantList SettingsModel::detectionModes() {
  QVariantList out;
  for (const DetectionMode mode : kAllDetectionModes) {
    out.push_back(QVariantMap{{QStringLiteral("value"), qt(rawValue(mode))},
                              {QStringLiteral("label"), qt(AppState::modeLabel(mode))}});
  }
  return out;
}

void SettingsModel::setAlwaysOnTop(bool on) {
  if (hasState()) appState()->setAlwaysOnTop(on);
}
void SettingsModel::setOpacity(double alpha) {
  if (hasState()) appState()->setOpacity(alpha);
}
void SettingsModel::setDetectionMode(const QString& rawValue) {
  if (hasState()) appState()->setDetectionMode(rawValue);
}
void SettingsModel::setDemoMode(bool on) {
  if (hasState()) appState()->setDemoMode(on);
}

// Needs no hasState() check, since the base calls this only with a bridge set.
void SettingsModel::appeared() { Q_EMIT sourceNameReset(appState()->virtualSourceName()); }

void SettingsModel::setFloatingVisible(bool visible) {
  // The call below flips the visibility rather than setting it, so a request that matches the
  // stored value must stop here: with true stored, another true would otherwise hide the panel.
  if (!hasState() || visible == *state().isFloatingVisible) return;
  appState()->toggleFloating();
}

void SettingsModel::applySourceName(const QString& name) {
  if (hasState()) state().updateVirtualSourceName(utf8(name));
}

void SettingsModel::reassertKeyAndIntensity() {
  if (!hasState()) return;
  AppState& s = state();
  s.reapplyKey();
  s.sendIntensity(true);
}

}  // namespace kadenzo::ui
