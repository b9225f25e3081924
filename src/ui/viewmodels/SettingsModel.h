#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "ui/viewmodels/AppStateModel.h"
#include "ui/viewmodels/StateViewModel.h"

namespace kadenzo::ui {

// The settings page's model: the settings it shows and writes (through the bridge's setters), its
// derived texts, and its actions. Each time the page comes into view, sourceNameReset() hands the
// name field the name of the virtual source in use (what was typed and not applied is dropped).
//
// Threads: main thread.
class SettingsModel : public kadenzo::ui::StateViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool isAlwaysOnTop READ isAlwaysOnTop WRITE setAlwaysOnTop NOTIFY isAlwaysOnTopChanged)
  // Written through setFloatingVisible().
  Q_PROPERTY(bool isFloatingVisible READ isFloatingVisible NOTIFY isFloatingVisibleChanged)
  Q_PROPERTY(double opacity READ opacity WRITE setOpacity NOTIFY opacityChanged)
  // The panel's opacity as a whole percentage ("56%").
  Q_PROPERTY(QString opacityText READ opacityText NOTIFY opacityTextChanged)
  // The detection mode's raw value.
  Q_PROPERTY(QString detectionMode READ detectionMode WRITE setDetectionMode NOTIFY detectionModeChanged)
  Q_PROPERTY(bool demoMode READ demoMode WRITE setDemoMode NOTIFY demoModeChanged)
  // The set-up hint around the name of the virtual source in use.
  Q_PROPERTY(QString setupHint READ setupHint NOTIFY setupHintChanged)
  // The detection modes in order: [{value: the raw value, label}].
  Q_PROPERTY(QVariantList detectionModes READ detectionModes CONSTANT)

 public:
  explicit SettingsModel(QObject* parent = nullptr);

  [[nodiscard]] bool isAlwaysOnTop() const { return isAlwaysOnTop_; }
  void setAlwaysOnTop(bool on);
  [[nodiscard]] bool isFloatingVisible() const { return isFloatingVisible_; }
  [[nodiscard]] double opacity() const { return opacity_; }
  void setOpacity(double alpha);
  [[nodiscard]] QString opacityText() const { return opacityText_; }
  [[nodiscard]] QString detectionMode() const { return detectionMode_; }
  void setDetectionMode(const QString& rawValue);
  [[nodiscard]] bool demoMode() const { return demoMode_; }
  void setDemoMode(bool on);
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
  // The name field is to show `name` (the page came into view).
  void sourceNameReset(const QString& name);

  void isAlwaysOnTopChanged();
  void isFloatingVisibleChanged();
  void opacityChanged();
  void opacityTextChanged();
  void detectionModeChanged();
  void demoModeChanged();
  void setupHintChanged();

 protected:
  void appeared() override;

 private:
  bool isAlwaysOnTop_ = true;
  bool isFloatingVisible_ = true;
  double opacity_ = 1;
  QString opacityText_;
  QString detectionMode_;
  bool demoMode_ = false;
  QString setupHint_;
};

}  // namespace kadenzo::ui
