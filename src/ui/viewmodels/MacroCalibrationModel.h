#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmllist.h>
#include <QtQml/qqmlregistration.h>

#include "ui/viewmodels/PitchClassCell.h"
#include "ui/viewmodels/StateViewModel.h"

namespace kadenzo::ui {

// The calibration card of the macro-control page: the macro settings as stepper fields, the
// plug-in choice, the twelve pitch-class cells and the Major/Minor values, and the edits, each
// carried out by an operation of the state (which stores the mapping, re-sends and describes the
// edit). The card keeps no state of its own.
//
// Steppers are addressed by key: "rootCC", "scaleCC", "channel", "rootSteps", "rootLow",
// "rootHigh", "scaleSteps", "scaleLow", "scaleHigh". A value stays inside its stepper's range;
// a step that would not change the value calls nothing.
//
// Threads: main thread.
class MacroCalibrationModel : public kadenzo::ui::StateViewModel {
  Q_OBJECT
  QML_ELEMENT
  // Stepper key → {value, min, max, inRange}; values as stored.
  Q_PROPERTY(QVariantMap fields READ fields NOTIFY fieldsChanged)
  Q_PROPERTY(bool sendScale READ sendScale NOTIFY sendScaleChanged)
  // The 16-channel broadcast: not part of any copy, written through the bridge at once.
  Q_PROPERTY(bool broadcastAllChannels READ broadcastAllChannels WRITE setBroadcastAllChannels NOTIFY broadcastAllChannelsChanged)
  // "自定义" and the presets' names, in the picker's order.
  Q_PROPERTY(QStringList pluginChoices READ pluginChoices CONSTANT)
  // The selected choice: 0 custom, 1… a preset, -1 for a stored identifier that names no preset.
  Q_PROPERTY(int pluginIndex READ pluginIndex NOTIFY pluginIndexChanged)
  // The scale count is edited only without a known preset.
  Q_PROPERTY(bool showsScaleSteps READ showsScaleSteps NOTIFY showsScaleStepsChanged)
  Q_PROPERTY(int majorValue READ majorValue NOTIFY majorValueChanged)
  Q_PROPERTY(int minorValue READ minorValue NOTIFY minorValueChanged)
  // The twelve pitch-class cells, C to B (kadenzo::ui::PitchClassCell).
  Q_PROPERTY(QQmlListProperty<kadenzo::ui::PitchClassCell> cells READ cells CONSTANT)

 public:
  explicit MacroCalibrationModel(QObject* parent = nullptr);

  [[nodiscard]] QVariantMap fields() const { return fields_; }
  [[nodiscard]] bool sendScale() const { return sendScale_; }
  [[nodiscard]] bool broadcastAllChannels() const { return broadcastAllChannels_; }
  void setBroadcastAllChannels(bool on);
  [[nodiscard]] static QStringList pluginChoices();
  [[nodiscard]] int pluginIndex() const { return pluginIndex_; }
  [[nodiscard]] bool showsScaleSteps() const { return showsScaleSteps_; }
  [[nodiscard]] int majorValue() const { return majorValue_; }
  [[nodiscard]] int minorValue() const { return minorValue_; }
  [[nodiscard]] QQmlListProperty<PitchClassCell> cells() { return {this, &cells_}; }
  [[nodiscard]] PitchClassCell* cell(int pitchClass) const { return cells_.value(pitchClass); }

  // One click of a stepper (delta ±1), or a typed value; both kept inside the range.
  Q_INVOKABLE void step(const QString& key, int delta);
  Q_INVOKABLE void set(const QString& key, int value);
  Q_INVOKABLE void setSendScale(bool on);
  // The plug-in picker's choice by index (0 custom, 1… the presets).
  Q_INVOKABLE void choosePlugin(int index);
  Q_INVOKABLE void recalculate();
  Q_INVOKABLE void adjustRoot(int pitchClass, int delta);
  Q_INVOKABLE void clearRootOverride(int pitchClass);
  Q_INVOKABLE void clearAllRootOverrides();
  Q_INVOKABLE void adjustScale(bool major, int delta);

 protected:
  void refreshed() override;

 Q_SIGNALS:
  void fieldsChanged();
  void sendScaleChanged();
  void broadcastAllChannelsChanged();
  void pluginIndexChanged();
  void showsScaleStepsChanged();
  void majorValueChanged();
  void minorValueChanged();

 private:
  QVariantMap fields_;
  bool sendScale_ = true;
  bool broadcastAllChannels_ = false;
  int pluginIndex_ = 0;
  bool showsScaleSteps_ = true;
  int majorValue_ = 0;
  int minorValue_ = 0;
  QList<PitchClassCell*> cells_;  // owned as children
};

}  // namespace kadenzo::ui
