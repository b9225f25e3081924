#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kadenzo::ui {

// Facts of the build that the views show: the version and the deployment texts.
class AppInfo final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString version READ version CONSTANT)
  Q_PROPERTY(QString aboutCredit READ aboutCredit CONSTANT)
  Q_PROPERTY(QString aboutDescription READ aboutDescription CONSTANT)

 public:
  using QObject::QObject;

  // The application's version ("0.1.0"); the shell also gives it to Qt.
  [[nodiscard]] static QString version();
  // The about panel's credit line (a deployment setting; may be empty).
  [[nodiscard]] static QString aboutCredit();
  // The about panel's description under the credit line.
  [[nodiscard]] static QString aboutDescription();
};

}  // namespace kadenzo::ui
