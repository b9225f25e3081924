#pragma once

#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "ui/viewmodels/StateViewModel.h"

namespace kadenzo::ui {

// What the macro-control page shows besides the bridge's own values (header, output tiles,
// set-up steps, button titles), and its sweeps.
//
// Threads: main thread.
class MacroControlModel : public kadenzo::ui::StateViewModel {
  Q_OBJECT
  QML_ELEMENT
  // A Theme colour name: "red" for a MIDI error, else "green".
  Q_PROPERTY(QString statusDotColor READ statusDotColor NOTIFY statusDotColorChanged)
  Q_PROPERTY(QString confidenceText READ confidenceText NOTIFY confidenceTextChanged)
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
  explicit MacroControlModel(QObject* parent = nullptr);

  [[nodiscard]] QString statusDotColor() const { return statusDotColor_; }
  [[nodiscard]] QString confidenceText() const { return confidenceText_; }
  [[nodiscard]] QString rootDetail() const { return rootDetail_; }
  [[nodiscard]] QString scaleDetail() const { return scaleDetail_; }
  [[nodiscard]] bool showsScaleTile() const { return showsScaleTile_; }
  [[nodiscard]] QString channelText() const { return channelText_; }
  [[nodiscard]] QString intensityTitle() const { return intensityTitle_; }
  [[nodiscard]] int intensityValue() const { return intensityValue_; }
  [[nodiscard]] QString intensityPercent() const { return intensityPercent_; }
  [[nodiscard]] QStringList setupSteps() const { return setupSteps_; }
  [[nodiscard]] QString sweepRootTitle() const { return sweepRootTitle_; }
  [[nodiscard]] QString sweepScaleTitle() const { return sweepScaleTitle_; }
  [[nodiscard]] QString sweepIntensityTitle() const { return sweepIntensityTitle_; }
  [[nodiscard]] QString pauseTitle() const { return pauseTitle_; }

  // The sweeps that let the workstation's MIDI learn catch a controller.
  Q_INVOKABLE void sweepRoot();
  Q_INVOKABLE void sweepScale();
  Q_INVOKABLE void sweepIntensity();

 Q_SIGNALS:
  void statusDotColorChanged();
  void confidenceTextChanged();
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
  QString statusDotColor_;
  QString confidenceText_;
  QString rootDetail_;
  QString scaleDetail_;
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
