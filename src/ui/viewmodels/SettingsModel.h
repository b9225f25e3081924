#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "ui/viewmodels/AppStateModel.h"
#include "ui/viewmodels/StateViewModel.h"

namespace kadenzo::ui {

// The settings page's model: its derived texts and the actions that are more than writing one of
// the bridge's settings (those the page binds to the bridge directly).
//
// Threads: main thread.
class SettingsModel : public kadenzo::ui::StateViewModel {
  Q_OBJECT
  QML_ELEMENT
  // The panel's opacity as a whole percentage ("56%").
  Q_PROPERTY(QString opacityText READ opacityText NOTIFY opacityTextChanged)
  // The set-up hint around the name of the virtual source in use.
  Q_PROPERTY(QString setupHint READ setupHint NOTIFY setupHintChanged)
  // The detection modes in order: [{value: the raw value, label}].
  Q_PROPERTY(QVariantList detectionModes READ detectionModes CONSTANT)

 public:
  explicit SettingsModel(QObject* parent = nullptr);

  [[nodiscard]] QString opacityText() const { return opacityText_; }
  [[nodiscard]] QString setupHint() const { return setupHint_; }
  [[nodiscard]] static QVariantList detectionModes();

  // The user set the panel's visibility switch: shows or hides the panel through the shell when
  // `visible` differs from the stored visibility; otherwise nothing happens.
  Q_INVOKABLE void setFloatingVisible(bool visible);
  // Renames the virtual MIDI source (the state trims it and ignores an empty or unchanged name).
  Q_INVOKABLE void applySourceName(const QString& name);
  // Sends the current key again, then the intensity, both forced.
  Q_INVOKABLE void reassertKeyAndIntensity();

 Q_SIGNALS:
  void opacityTextChanged();
  void setupHintChanged();

 private:
  QString opacityText_;
  QString setupHint_;
};

}  // namespace kadenzo::ui
