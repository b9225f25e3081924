/*
 * Mirrors the bridge's log in a list and tells the view the smallest change it can recognise. A
 * new model, a new limit and the log's change signal all lead to update(), which compares the
 * wanted lines with those shown. If the old lines are found further down in the new ones, rows are
 * added or removed at the ends; otherwise the list is reset.
 */
#include "ui/viewmodels/LogLinesModel.h"

#include <algorithm>

#include "ui/QtText.h"
#include "ui/texts/OverviewTexts.h"

namespace kadenzo::ui {

void LogLinesModel::setAppState(AppStateModel* model) {
  if (model == model_) return;
  disconnect(connection_);
  model_ = model;
  if (model_) connection_ = connect(model_, &AppStateModel::midiLogChanged, this, &LogLinesModel::update);
  update();
  Q_EMIT appStateChanged();
}

void LogLinesModel::setLimit(int limit) {
  if (limit == limit_) return;
  // The limit must be stored before update(), which cuts the log by it. Zero or less means no cut.
  limit_ = limit;
  update();
  Q_EMIT limitChanged();
}

int LogLinesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant LogLinesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  const QString& line = lines_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case TextRole: return line;
    case WarningRole: return texts::isWarningLine(utf8(line));
    default: return {};
  }
}

QHash<int, QByteArray> LogLinesModel::roleNames() const { return {{TextRole, "text"}, {WarningRole, "warning"}}; }

void LogLinesModel::update() {
  QStringList next = model_ ? model_->midiLog() : QStringList();
  if (limit_ > 0 && next.size() > limit_) next.resize(limit_);
  if (next == lines_) return;

  const qsizetype oldCount = lines_.size();
  const qsizetype newCount = next.size();
  // Where the old newest line now stands, with every older line after it as before.
  qsizetype added = -1;
  if (oldCount > 0) {
    // Takes the smallest shift k at which the old lines match. Old c, b, a and new d, c, b fail at
    // k = 0 and match at k = 1 over two lines, so one line was added.
    for (qsizetype k = 0; k < newCount && added < 0; ++k) {
      const qsizetype overlap = std::min(oldCount, newCount - k);
      bool same = true;
      for (qsizetype j = 0; j < overlap && same; ++j) same = next.at(k + j) == lines_.at(j);
      if (same) added = k;
    }
  }

  // Reached when nothing was shown before, when the log is now empty or when no shift matches.
  if (added < 0) {
    beginResetModel();
    lines_ = std::move(next);
    endResetModel();
  } else {
    if (added > 0) {
      beginInsertRows({}, 0, static_cast<int>(added - 1));
      lines_ = next.mid(0, added) + lines_;
      endInsertRows();
    }
    // In the example above the list is now d, c, b, a, one longer than wanted, so its last row
    // goes.
    if (lines_.size() > newCount) {
      beginRemoveRows({}, static_cast<int>(newCount), static_cast<int>(lines_.size() - 1));
      lines_.resize(newCount);
      endRemoveRows();
    } else if (lines_.size() < newCount) {
      // More old lines have come into view at the end, as when the limit is raised from 2 to 3.
      // The rows before them already equal the start of `next`.
      beginInsertRows({}, static_cast<int>(lines_.size()), static_cast<int>(newCount - 1));
      lines_ = next;
      endInsertRows();
    }
  }
  Q_EMIT countChanged();
}

}  // namespace kadenzo::ui
