#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kadenzo::ui {

// One pitch class of the calibration card's fine-tuning grid: its name, its Root value, whether
// the value is a calibrated override, the hover help, and the cell's two edits. Its owner updates
// it after every change of the state, and carries out the edits the cell asks for by signal.
//
// Threads: main thread.
class PitchClassCell final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The calibration card's model makes the twelve cells.")
  Q_PROPERTY(int pitchClass READ pitchClass CONSTANT)
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(int value READ value NOTIFY changed)
  Q_PROPERTY(bool overridden READ overridden NOTIFY changed)
  Q_PROPERTY(QString help READ help NOTIFY changed)

 public:
  PitchClassCell(int pitchClass, QString name, QObject* parent);

  [[nodiscard]] int pitchClass() const { return pitchClass_; }
  [[nodiscard]] QString name() const { return name_; }
  [[nodiscard]] int value() const { return value_; }
  [[nodiscard]] bool overridden() const { return overridden_; }
  [[nodiscard]] QString help() const { return help_; }

  // Takes new values; signals once when any differs.
  void update(int value, bool overridden, const QString& help);

  // "−" / "＋": the Root value of this pitch class moves by delta and becomes an override.
  Q_INVOKABLE void adjust(int delta) { Q_EMIT adjustRequested(pitchClass_, delta); }
  // The context menu's "恢复公式换算".
  Q_INVOKABLE void restoreFormula() { Q_EMIT restoreFormulaRequested(pitchClass_); }

 Q_SIGNALS:
  void changed();
  void adjustRequested(int pitchClass, int delta);
  void restoreFormulaRequested(int pitchClass);

 private:
  const int pitchClass_;
  const QString name_;
  int value_ = 0;
  bool overridden_ = false;
  QString help_;
};

}  // namespace kadenzo::ui
