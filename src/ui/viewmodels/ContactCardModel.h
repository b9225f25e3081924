#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "ui/viewmodels/AppStateModel.h"

namespace kadenzo::ui {

// One contact card of the support window: copies the card's value to the clipboard and says so for
// a moment. Each copy sets `copied` and schedules its own reset 1.5 s later on the main queue of
// the application state; a reset already scheduled is never cancelled, so after two quick copies
// the first reset ends the state.
//
// Threads: main thread.
class ContactCardModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // Gives the main queue (and its clock) that times the copied state.
  Q_PROPERTY(kadenzo::ui::AppStateModel* appState READ appState WRITE setAppState NOTIFY appStateChanged)
  Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

 public:
  static constexpr double kCopiedSeconds = 1.5;

  using QObject::QObject;

  [[nodiscard]] AppStateModel* appState() const { return appState_; }
  void setAppState(AppStateModel* model);
  [[nodiscard]] bool copied() const { return copied_; }

  // Empties the clipboard, puts `value` on it as plain text, and starts the copied state.
  Q_INVOKABLE void copy(const QString& value);

 Q_SIGNALS:
  void appStateChanged();
  void copiedChanged();

 private:
  void setCopied(bool copied);

  QPointer<AppStateModel> appState_;
  bool copied_ = false;
};

}  // namespace kadenzo::ui
