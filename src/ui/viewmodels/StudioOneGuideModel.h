/*
 * Declares a read-only model for the guide page, in which each property pairs a cached member with
 * a getter and a change signal. Reading a property returns the cache and computes nothing: the
 * constructor registers the compute functions, and the base class runs them and has the signals
 * emitted.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "ui/viewmodels/StateViewModel.h"

namespace kadenzo::ui {

// The set-up guide's texts, rebuilt from the live mapping, key and intensity after every change of
// the state: the source chip, the seven steps and the four summary rows.
//
// Threads: main thread.
class StudioOneGuideModel : public kadenzo::ui::StateViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString sourceChip READ sourceChip NOTIFY sourceChipChanged)
  Q_PROPERTY(QStringList steps READ steps NOTIFY stepsChanged)
  Q_PROPERTY(QString rootValue READ rootValue NOTIFY rootValueChanged)
  Q_PROPERTY(QString rootDetail READ rootDetail NOTIFY rootDetailChanged)
  Q_PROPERTY(QString scaleValue READ scaleValue NOTIFY scaleValueChanged)
  Q_PROPERTY(QString scaleDetail READ scaleDetail NOTIFY scaleDetailChanged)
  Q_PROPERTY(QString intensityValue READ intensityValue NOTIFY intensityValueChanged)
  Q_PROPERTY(QString intensityDetail READ intensityDetail NOTIFY intensityDetailChanged)
  Q_PROPERTY(QString channelValue READ channelValue NOTIFY channelValueChanged)

 public:
  // The default argument lets QML create the model, since it builds its elements without
  // constructor arguments.
  explicit StudioOneGuideModel(QObject* parent = nullptr);

  [[nodiscard]] QString sourceChip() const { return sourceChip_; }
  [[nodiscard]] QStringList steps() const { return steps_; }
  [[nodiscard]] QString rootValue() const { return rootValue_; }
  [[nodiscard]] QString rootDetail() const { return rootDetail_; }
  [[nodiscard]] QString scaleValue() const { return scaleValue_; }
  [[nodiscard]] QString scaleDetail() const { return scaleDetail_; }
  [[nodiscard]] QString intensityValue() const { return intensityValue_; }
  [[nodiscard]] QString intensityDetail() const { return intensityDetail_; }
  [[nodiscard]] QString channelValue() const { return channelValue_; }

 Q_SIGNALS:
  // TrackedProperties emits these through member pointers whose type allows no parameters, so
  // adding one to a signal would break its registration.
  void sourceChipChanged();
  // The list is compared as a whole: one changed step replaces all of them and signals once.
  void stepsChanged();
  void rootValueChanged();
  void rootDetailChanged();
  void scaleValueChanged();
  void scaleDetailChanged();
  void intensityValueChanged();
  void intensityDetailChanged();
  void channelValueChanged();

 private:
  // The caches are written by the refresh of tracked(), which compares old and new values;
  // assigning one elsewhere would skip its signal.
  QString sourceChip_;
  QStringList steps_;
  QString rootValue_;
  QString rootDetail_;
  QString scaleValue_;
  QString scaleDetail_;
  QString intensityValue_;
  QString intensityDetail_;
  QString channelValue_;
};

}  // namespace kadenzo::ui
