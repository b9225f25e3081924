#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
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
  Q_PROPERTY(QString supportWeChatID READ supportWeChatID CONSTANT)
  Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)
  Q_PROPERTY(QVariantList supportContacts READ supportContacts CONSTANT)
  Q_PROPERTY(QString supportVersionHint READ supportVersionHint CONSTANT)

 public:
  using QObject::QObject;

  // The application's version ("0.1.0"); the shell also gives it to Qt.
  [[nodiscard]] static QString version();
  // The about panel's credit line (a deployment setting; may be empty).
  [[nodiscard]] static QString aboutCredit();
  // The about panel's description under the credit line.
  [[nodiscard]] static QString aboutDescription();
  // The support contact's account ID in the messaging service (a deployment setting; may be empty).
  [[nodiscard]] static QString supportWeChatID();
  // The support e-mail address (a deployment setting; may be empty).
  [[nodiscard]] static QString supportEmail();
  // The support window's contact cards, in order: each {icon: symbol name, colors: [top-leading,
  // bottom-trailing] of its badge, title, value, hint}. A value may be empty (not set in the build).
  [[nodiscard]] static QVariantList supportContacts();
  // The support window's footer: the hint to mention the version (or a screenshot, without one).
  [[nodiscard]] static QString supportVersionHint();
};

}  // namespace kadenzo::ui
