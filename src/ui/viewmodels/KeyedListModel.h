#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace kadenzo::ui {

// A list of rows for a view, each row identified by a stable text id and holding one value per
// role. setRows() moves the list to new content with the smallest set of changes that keeps each
// id's row: rows whose id is gone are removed, new ids are inserted, rows that moved are moved and
// rows whose values changed report dataChanged, so the view keeps (and does not rebuild) the
// delegates of rows that stay. The role names are fixed at construction; the id is also the role
// "rowId".
//
// Threads: main thread.
class KeyedListModel final : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Lists are made by the views' models.")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  struct Row {
    QString id;
    QVariantList values;  // one per role, in the order of the role names
    friend bool operator==(const Row&, const Row&) = default;
  };

  explicit KeyedListModel(QList<QByteArray> roleNames, QObject* parent = nullptr);

  // Rows with the same id more than once make the list start over (a reset).
  void setRows(std::vector<Row> rows);
  [[nodiscard]] const std::vector<Row>& rows() const { return rows_; }
  [[nodiscard]] int count() const { return static_cast<int>(rows_.size()); }
  // The value of role `role` (by name) in row `row`, for tests.
  Q_INVOKABLE QVariant value(int row, const QString& role) const;

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  static bool hasDuplicateIds(const std::vector<Row>& rows);
  int indexOf(const QString& id, int from) const;

  QList<QByteArray> roleNames_;
  std::vector<Row> rows_;
};

}  // namespace kadenzo::ui
