#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "ui/viewmodels/AppStateModel.h"

namespace kadenzo::ui {

// The event log as rows of a list view, newest first: each row is a line (role `text`) and whether
// it is a warning (role `warning`: the line holds a warning sign anywhere). With `limit` above 0
// only that many newest lines are rows.
//
// The log grows at its front and loses lines at its end, so an update is told to the view as rows
// inserted at the top and removed at the bottom, and rows already built stay; any other change
// (the log emptied, then refilled) rebuilds the list.
//
// Threads: main thread.
class LogLinesModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(kadenzo::ui::AppStateModel* appState READ appState WRITE setAppState NOTIFY appStateChanged)
  Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { TextRole = Qt::UserRole + 1, WarningRole };

  explicit LogLinesModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  [[nodiscard]] AppStateModel* appState() const { return model_; }
  void setAppState(AppStateModel* model);
  [[nodiscard]] int limit() const { return limit_; }
  void setLimit(int limit);
  [[nodiscard]] int count() const { return static_cast<int>(lines_.size()); }

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void appStateChanged();
  void limitChanged();
  void countChanged();

 private:
  void update();

  QPointer<AppStateModel> model_;
  QMetaObject::Connection connection_;
  int limit_ = 0;
  QStringList lines_;
};

}  // namespace kadenzo::ui
