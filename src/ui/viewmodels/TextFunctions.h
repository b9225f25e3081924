#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kadenzo::ui {

// Text rules that views apply to plain values of their own (rather than to the state), reachable
// from QML as the singleton `Texts`.
//
// Threads: any (no state).
class TextFunctions final : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Texts)
  QML_SINGLETON

 public:
  using QObject::QObject;

  // The source badge's label for a source's raw value ("" for none) and the analysing flag.
  Q_INVOKABLE static QString badgeLabel(const QString& source, bool analyzing);
  // What a number typed into a stepper lacks ("请输入 0–127 的整数"), "" when it is acceptable.
  Q_INVOKABLE static QString stepperProblem(const QString& text, int min, int max);
  // The number of an acceptable typed text.
  Q_INVOKABLE static int stepperValue(const QString& text);
  // The hint beside a stored value outside the stepper's range.
  Q_INVOKABLE static QString outOfRangeHint(int min, int max);
};

}  // namespace kadenzo::ui
