#include "ui/viewmodels/StateViewModel.h"

namespace kadenzo::ui {

void StateViewModel::setAppState(AppStateModel* model) {
  if (model == model_) return;
  disconnect(connection_);
  model_ = model;
  if (model_) connection_ = connect(model_, &AppStateModel::refreshed, this, &StateViewModel::refresh);
  refresh();
  Q_EMIT appStateChanged();
}

AppState& StateViewModel::state() const { return model_->state(); }

void StateViewModel::refresh() {
  if (!model_) return;
  tracked_.refresh();
  refreshed();
}

}  // namespace kadenzo::ui
