#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include "ui/viewmodels/AppStateModel.h"
#include "ui/viewmodels/TrackedProperties.h"

namespace kadenzo {
class AppState;
}

namespace kadenzo::ui {

// The base of a view's own model: it holds the bridge (set from QML as `appState`), and recomputes
// the values its subclass registered in tracked() after every refresh of the bridge, and once when
// the bridge is set. Subclasses register values whose compute functions read state() or the
// bridge's own values, which are never missing while they run; a view reads and writes only its
// model, whose writes and actions go through the bridge. Subclasses name it with its namespace
// (`public kadenzo::ui::StateViewModel`): Qt 6.4's QML type registrar finds a base only by its
// full name.
//
// `shown` is how a page tells its model that it is in view (its tab is the current one of a window
// that is shown, or its group is open there); the page binds it. Each time the page comes into
// view, appeared() runs once: when `shown` turns true with the bridge set and the model built, or
// when the last of those three comes while the page is shown.
//
// Threads: main thread.
class StateViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ANONYMOUS
  Q_PROPERTY(kadenzo::ui::AppStateModel* appState READ appState WRITE setAppState NOTIFY appStateChanged)
  Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

 public:
  [[nodiscard]] AppStateModel* appState() const { return model_; }
  void setAppState(AppStateModel* model);
  [[nodiscard]] bool shown() const { return shown_; }
  void setShown(bool shown);

  void classBegin() override { building_ = true; }
  void componentComplete() override;

 Q_SIGNALS:
  void appStateChanged();
  void shownChanged();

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
  // The page came into view (the bridge is set).
  virtual void appeared() {}

 private:
  // Calls appeared() when the page has just come into view.
  void updateInView();

  QPointer<AppStateModel> model_;
  QMetaObject::Connection connection_;
  TrackedProperties tracked_;
  bool shown_ = false;
  // Between classBegin() and componentComplete() of a model built by QML.
  bool building_ = false;
  bool inView_ = false;
};

}  // namespace kadenzo::ui
