/*
 * Puts a value on the clipboard and raises a flag that a timed task lowers again.
 */
#include "ui/viewmodels/ContactCardModel.h"

#include <QClipboard>
#include <QGuiApplication>

#include "runtime/MainQueue.h"

namespace kadenzo::ui {

void ContactCardModel::setAppState(AppStateModel* model) {
  if (appState_ == model) return;
  appState_ = model;
  Q_EMIT appStateChanged();
}

void ContactCardModel::copy(const QString& value) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(value);
  setCopied(true);
  // With no application state there is no queue to time the reset.
  if (!appState_) return;
  // The card may be destroyed before the delay ends, hence the guarded pointer.
  appState_->mainQueue().postAfter(runtime::fromSeconds(kCopiedSeconds), [self = QPointer<ContactCardModel>(this)] {
    if (self) self->setCopied(false);
  });
}

void ContactCardModel::setCopied(bool copied) {
  if (copied_ == copied) return;
  copied_ = copied;
  Q_EMIT copiedChanged();
}

}  // namespace kadenzo::ui
