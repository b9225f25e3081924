/*
 * Turns a new set of rows into the row signals a view needs to keep its delegates. setRows() first
 * removes ids that are gone, then walks the wanted order and settles one position at a time, so
 * the rows before the current position are already final. That method relies on unique ids and
 * falls back to a reset without them. Role numbers are derived from the order of the role names,
 * with the id in front, and data() and roleNames() must use the same numbering.
 */
#include "ui/viewmodels/KeyedListModel.h"

#include <QSet>
#include <utility>

namespace kadenzo::ui {

namespace {
constexpr int kIdRole = Qt::UserRole;
}

KeyedListModel::KeyedListModel(QList<QByteArray> roleNames, QObject* parent)
    : QAbstractListModel(parent), roleNames_(std::move(roleNames)) {}

bool KeyedListModel::hasDuplicateIds(const std::vector<Row>& rows) {
  QSet<QString> seen;
  for (const auto& row : rows) {
    if (seen.contains(row.id)) return true;
    seen.insert(row.id);
  }
  return false;
}

// The search begins at `from` because setRows() has already settled the rows before it.
int KeyedListModel::indexOf(const QString& id, int from) const {
  for (int i = from; i < count(); ++i) {
    if (rows_[static_cast<std::size_t>(i)].id == id) return i;
  }
  return -1;
}

void KeyedListModel::setRows(std::vector<Row> rows) {
  if (rows == rows_) return;
  const int before = count();
  // The old rows are checked too: going from a, a to a single a, the id lookup would find nothing
  // to remove and leave the second row behind.
  if (hasDuplicateIds(rows) || hasDuplicateIds(rows_)) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (count() != before) Q_EMIT countChanged();
    return;
  }

  // Rows whose id is gone, from the back so that the indexes ahead stay valid.
  QSet<QString> wanted;
  for (const auto& row : rows) wanted.insert(row.id);
  for (int i = count() - 1; i >= 0; --i) {
    if (wanted.contains(rows_[static_cast<std::size_t>(i)].id)) continue;
    beginRemoveRows(QModelIndex(), i, i);
    rows_.erase(rows_.begin() + i);
    endRemoveRows();
  }

  // Then, position by position: keep, move up from further down, or insert.
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    Row& next = rows[static_cast<std::size_t>(i)];
    const int at = indexOf(next.id, i);
    if (at == i) {
      Row& current = rows_[static_cast<std::size_t>(i)];
      if (current.values != next.values) {
        current.values = std::move(next.values);
        Q_EMIT dataChanged(index(i), index(i));
      }
    } else if (at > i) {
      // Qt takes the destination as the row to insert before, in the numbering before the move.
      // Moving up, that is simply i, and the erase behind it does not shift it.
      beginMoveRows(QModelIndex(), at, at, QModelIndex(), i);
      Row moved = std::move(rows_[static_cast<std::size_t>(at)]);
      rows_.erase(rows_.begin() + at);
      rows_.insert(rows_.begin() + i, std::move(moved));
      endMoveRows();
      Row& current = rows_[static_cast<std::size_t>(i)];
      // A moved row may have new values as well. They are reported after endMoveRows(), when i is
      // the row's valid index.
      if (current.values != next.values) {
        current.values = std::move(next.values);
        Q_EMIT dataChanged(index(i), index(i));
      }
    } else {
      beginInsertRows(QModelIndex(), i, i);
      rows_.insert(rows_.begin() + i, std::move(next));
      endInsertRows();
    }
  }
  // Sent once after all the steps, so listeners see the final count and not the ones in between.
  if (count() != before) Q_EMIT countChanged();
}

QVariant KeyedListModel::value(int row, const QString& role) const {
  if (row < 0 || row >= count()) return {};
  const Row& r = rows_[static_cast<std::size_t>(row)];
  if (role == QLatin1String("rowId")) return r.id;
  const auto column = roleNames_.indexOf(role.toUtf8());
  // A row holding fewer values than there are role names yields an empty value for the rest.
  if (column < 0 || column >= r.values.size()) return {};
  return r.values.at(column);
}

int KeyedListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant KeyedListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const Row& r = rows_[static_cast<std::size_t>(index.row())];
  if (role == kIdRole) return r.id;
  // The id sits at Qt::UserRole and the first value one above it, so role Qt::UserRole + 3 reads
  // column 2. Built-in roles such as Qt::DisplayRole give a negative column and an empty value.
  const int column = role - kIdRole - 1;
  if (column < 0 || column >= r.values.size()) return {};
  return r.values.at(column);
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
  QHash<int, QByteArray> names;
  names.insert(kIdRole, QByteArrayLiteral("rowId"));
  for (int i = 0; i < roleNames_.size(); ++i) names.insert(kIdRole + 1 + i, roleNames_.at(i));
  return names;
}

}  // namespace kadenzo::ui
