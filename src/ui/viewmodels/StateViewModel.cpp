/*
 * Keeps a view model in step with its bridge and detects when its page comes into view.
 */
#include "ui/viewmodels/StateViewModel.h"

namespace kadenzo::ui {

void StateViewModel::setAppState(AppStateModel* model) {
  if (model == model_) return;
  disconnect(connection_);
  model_ = model;
  if (model_) connection_ = connect(model_, &AppStateModel::refreshed, this, &StateViewModel::refresh);
  // Runs before updateInView(), so appeared() finds values already computed from the new bridge.
  refresh();
  Q_EMIT appStateChanged();
  updateInView();
}

void StateViewModel::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  Q_EMIT shownChanged();
  updateInView();
}

void StateViewModel::componentComplete() {
  building_ = false;
  updateInView();
}

void StateViewModel::updateInView() {
  const bool inView = shown_ && model_ && !building_;
  if (inView == inView_) return;
  // Stored before the call, so a nested updateInView() with the same result returns early.
  inView_ = inView;
  if (inView_) appeared();
}

AppState& StateViewModel::state() const { return model_->state(); }

void StateViewModel::refresh() {
  if (!model_) return;
  tracked_.refresh();
  refreshed();
}

}  // namespace kadenzo::ui
