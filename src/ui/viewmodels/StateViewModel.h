#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "ui/viewmodels/AppStateModel.h"
#include "ui/viewmodels/TrackedProperties.h"

namespace kadenzo {
class AppState;
}

namespace kadenzo::ui {

// The base of a view's own model: it holds the bridge (set from QML as `appState`), and recomputes
// the values its subclass registered in tracked() after every refresh of the bridge, and once when
// the bridge is set. Subclasses register values whose compute functions read state(), which is
// never null while they run. Subclasses name it with its namespace (`public
// kadenzo::ui::StateViewModel`): Qt 6.4's QML type registrar finds a base only by its full name.
//
// Threads: main thread.
class StateViewModel : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(kadenzo::ui::AppStateModel* appState READ appState WRITE setAppState NOTIFY appStateChanged)

 public:
  [[nodiscard]] AppStateModel* appState() const { return model_; }
  void setAppState(AppStateModel* model);

 Q_SIGNALS:
  void appStateChanged();

 protected:
  explicit StateViewModel(QObject* parent = nullptr) : QObject(parent) {}

  // The application state; only valid while appState is set.
  [[nodiscard]] AppState& state() const;
  [[nodiscard]] bool hasState() const { return model_ != nullptr; }
  TrackedProperties& tracked() { return tracked_; }

  // Recomputes every tracked value (nothing without a bridge), then calls refreshed().
  void refresh();
  // After each refresh, for values that are not tracked (list models).
  virtual void refreshed() {}

 private:
  QPointer<AppStateModel> model_;
  QMetaObject::Connection connection_;
  TrackedProperties tracked_;
};

}  // namespace kadenzo::ui
