#include "ui/viewmodels/SettingsModel.h"

#include <QVariantMap>

#include "state/AppState.h"
#include "ui/QtText.h"
#include "ui/texts/SettingsTexts.h"

namespace kadenzo::ui {

SettingsModel::SettingsModel(QObject* parent) : StateViewModel(parent) {
  using M = SettingsModel;
  tracked().add(this, &M::opacityText_, &M::opacityTextChanged,
                [this] { return qt(texts::opacityText(hasState() ? *state().opacity : 1.0)); });
  tracked().add(this, &M::setupHint_, &M::setupHintChanged, [this] {
    return qt(texts::sourceSetupHint(hasState() ? state().mapping->virtualSourceName : std::string()));
  });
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

void SettingsModel::setFloatingVisible(bool visible) {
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
