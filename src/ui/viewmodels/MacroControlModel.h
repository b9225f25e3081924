/*
 * Gives QML a read-only picture of the macro output plus a few actions. No property has a WRITE
 * accessor, so the page changes things only through the invokable methods. The getters return
 * cached members without consulting the state; the entries registered in the constructor derive
 * the values. A further displayed value therefore needs five pieces that agree: property, getter,
 * signal, member and tracked entry.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "ui/viewmodels/StateViewModel.h"

namespace kadenzo::ui {

// What the macro-control page shows (header with the key and the status, output tiles with the
// Root and Scale values being sent and the last calibration value, set-up steps, button titles),
// its sweeps, and the bridge's actions it offers.
//
// Threads: main thread.
class MacroControlModel : public kadenzo::ui::StateViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString currentKeyText READ currentKeyText NOTIFY currentKeyTextChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
  // A Theme colour name: "red" for a MIDI error, else "green".
  Q_PROPERTY(QString statusDotColor READ statusDotColor NOTIFY statusDotColorChanged)
  Q_PROPERTY(QString confidenceText READ confidenceText NOTIFY confidenceTextChanged)
  Q_PROPERTY(int rootCCValue READ rootCCValue NOTIFY rootCCValueChanged)
  Q_PROPERTY(int scaleCCValue READ scaleCCValue NOTIFY scaleCCValueChanged)
  // "" before the first calibration value.
  Q_PROPERTY(QString lastCalibrationValue READ lastCalibrationValue NOTIFY lastCalibrationValueChanged)
  Q_PROPERTY(QString rootDetail READ rootDetail NOTIFY rootDetailChanged)
  Q_PROPERTY(QString scaleDetail READ scaleDetail NOTIFY scaleDetailChanged)
  Q_PROPERTY(bool showsScaleTile READ showsScaleTile NOTIFY showsScaleTileChanged)
  Q_PROPERTY(QString channelText READ channelText NOTIFY channelTextChanged)
  Q_PROPERTY(QString intensityTitle READ intensityTitle NOTIFY intensityTitleChanged)
  Q_PROPERTY(int intensityValue READ intensityValue NOTIFY intensityValueChanged)
  Q_PROPERTY(QString intensityPercent READ intensityPercent NOTIFY intensityPercentChanged)
  Q_PROPERTY(QStringList setupSteps READ setupSteps NOTIFY setupStepsChanged)
  Q_PROPERTY(QString sweepRootTitle READ sweepRootTitle NOTIFY sweepRootTitleChanged)
  Q_PROPERTY(QString sweepScaleTitle READ sweepScaleTitle NOTIFY sweepScaleTitleChanged)
  Q_PROPERTY(QString sweepIntensityTitle READ sweepIntensityTitle NOTIFY sweepIntensityTitleChanged)
  Q_PROPERTY(QString pauseTitle READ pauseTitle NOTIFY pauseTitleChanged)

 public:
  // Only registers the tracked entries. Until an entry has been evaluated, its member keeps the
  // initial value given at the end of the class.
  explicit MacroControlModel(QObject* parent = nullptr);

  // The getters read a cached member and nothing else, so they also work without a state and build
  // no text when a binding is evaluated.
  [[nodiscard]] QString currentKeyText() const { return currentKeyText_; }
  [[nodiscard]] QString statusText() const { return statusText_; }
  [[nodiscard]] QString statusDotColor() const { return statusDotColor_; }
  [[nodiscard]] QString confidenceText() const { return confidenceText_; }
  [[nodiscard]] int rootCCValue() const { return rootCCValue_; }
  [[nodiscard]] int scaleCCValue() const { return scaleCCValue_; }
  [[nodiscard]] QString lastCalibrationValue() const { return lastCalibrationValue_; }
  [[nodiscard]] QString rootDetail() const { return rootDetail_; }
  [[nodiscard]] QString scaleDetail() const { return scaleDetail_; }
  // Follows the sendScale flag of the stored macro settings, not of a draft being edited.
  [[nodiscard]] bool showsScaleTile() const { return showsScaleTile_; }
  [[nodiscard]] QString channelText() const { return channelText_; }
  [[nodiscard]] QString intensityTitle() const { return intensityTitle_; }
  // Derived by the intensity mapping's ccValue() from the current intensity, so it can move when
  // either the intensity or that mapping changes.
  [[nodiscard]] int intensityValue() const { return intensityValue_; }
  [[nodiscard]] QString intensityPercent() const { return intensityPercent_; }
  // Built from the whole mapping, not just its macro part, so an edit to any section is an input
  // to these texts.
  [[nodiscard]] QStringList setupSteps() const { return setupSteps_; }
  [[nodiscard]] QString sweepRootTitle() const { return sweepRootTitle_; }
  [[nodiscard]] QString sweepScaleTitle() const { return sweepScaleTitle_; }
  [[nodiscard]] QString sweepIntensityTitle() const { return sweepIntensityTitle_; }
  [[nodiscard]] QString pauseTitle() const { return pauseTitle_; }

  // The sweeps that let the workstation's MIDI learn catch a controller.
  Q_INVOKABLE void sweepRoot();
  // Does not test sendScale: the request is passed on whatever showsScaleTile says.
  Q_INVOKABLE void sweepScale();
  // Takes no MacroCCRole, because the intensity controller belongs to the intensity mapping and
  // not to the macro settings.
  Q_INVOKABLE void sweepIntensity();
  // Does nothing without a state, like the other actions.
  Q_INVOKABLE void reapplyKey();
  Q_INVOKABLE void togglePause();

 Q_SIGNALS:
  // Each signal is named once in a NOTIFY clause and once in a tracked entry. None carries an
  // argument, so a listener reads the new value through the getter.
  void currentKeyTextChanged();
  void statusTextChanged();
  void statusDotColorChanged();
  void confidenceTextChanged();
  void rootCCValueChanged();
  void scaleCCValueChanged();
  void lastCalibrationValueChanged();
  void rootDetailChanged();
  void scaleDetailChanged();
  void showsScaleTileChanged();
  void channelTextChanged();
  void intensityTitleChanged();
  void intensityValueChanged();
  void intensityPercentChanged();
  void setupStepsChanged();
  void sweepRootTitleChanged();
  void sweepScaleTitleChanged();
  void sweepIntensityTitleChanged();
  void pauseTitleChanged();

 private:
  // These members are written through the pointers registered in the constructor; no method here
  // assigns them. Assigning one directly would bypass its signal and leave QML bindings on the old
  // value.
  QString currentKeyText_;
  QString statusText_;
  QString statusDotColor_;
  QString confidenceText_;
  // 0 is also a legal controller value, so it cannot be told apart from "not derived yet".
  int rootCCValue_ = 0;
  int scaleCCValue_ = 0;
  QString lastCalibrationValue_;
  QString rootDetail_;
  QString scaleDetail_;
  // Starts true, so the Scale tile is shown until the stored mapping says otherwise.
  bool showsScaleTile_ = true;
  QString channelText_;
  QString intensityTitle_;
  int intensityValue_ = 0;
  QString intensityPercent_;
  QStringList setupSteps_;
  QString sweepRootTitle_;
  QString sweepScaleTitle_;
  QString sweepIntensityTitle_;
  QString pauseTitle_;
};

}  // namespace kadenzo::ui
