/*
 * Presents the keys as a fixed list of cells and follows the current key of the state. The cells
 * are not stored: data() derives pitch class and mode from the row number, and rowOf() is the
 * inverse mapping. refresh() caches the current row, source and text and signals the differences,
 * while the highlight is kept apart from them and moves only through setHighlighted(). A
 * correction goes to the bridge and shows up here with a later refresh.
 */
#include "ui/viewmodels/KeyGridModel.h"

#include "models/KeySignature.h"
#include "ui/QtText.h"
#include "ui/viewmodels/AppStateModel.h"

namespace kadenzo::ui {

namespace {

// Row of a key: two rows per pitch class, major first.
int rowOf(int root, bool minor) { return root * 2 + (minor ? 1 : 0); }

}  // namespace

KeyGridModel::KeyGridModel(QObject* parent) : QAbstractListModel(parent) {}

// The old connection is cut first, so that a replaced model can no longer trigger refresh(). The
// closing refresh() loads the new model's values at once, or clears them when the model is null.
void KeyGridModel::setAppState(AppStateModel* model) {
  if (appState_ == model) return;
  disconnect(refreshed_);
  appState_ = model;
  if (appState_) refreshed_ = connect(appState_, &AppStateModel::refreshed, this, &KeyGridModel::refresh);
  Q_EMIT appStateChanged();
  refresh();
}

void KeyGridModel::refresh() {
  const QString text = appState_ ? appState_->currentKeyText() : QString();
  const bool textChanged = text != currentKeyText_;
  currentKeyText_ = text;
  // For example root 1 in minor gives row 1 * 2 + 1 = 3.
  const int current = appState_ ? rowOf(appState_->currentKeyRoot(), appState_->currentKeyMinor()) : -1;
  const QString source = appState_ ? appState_->keySource() : QString();
  const bool sourceChanged = source != source_;
  // The whole grid is reported because every cell returns the same source and the current mark
  // leaves one cell for another. The fields are stored before the signal, since views read data()
  // in response to it.
  if (current != current_ || sourceChanged) {
    current_ = current;
    source_ = source;
    Q_EMIT dataChanged(index(0), index(kCellCount - 1), {IsCurrent, Source});
  }
  if (textChanged) Q_EMIT currentKeyTextChanged();
  if (sourceChanged) Q_EMIT keySourceChanged();
}

void KeyGridModel::correct(int rootNumber, bool minor) {
  if (appState_) appState_->manuallyCorrect(rootNumber, minor);
}

void KeyGridModel::setHighlighted(int row) {
  // Values outside the grid, such as 24, become -1 before the comparison, so clearing an already
  // empty highlight signals nothing.
  if (row < 0 || row >= kCellCount) row = -1;
  if (row == highlighted_) return;
  const int before = highlighted_;
  highlighted_ = row;
  // Just the cell that loses the highlight and the one that gains it are repainted; -1 stands for
  // no cell and is skipped.
  for (const int changed : {before, row}) {
    if (changed >= 0) Q_EMIT dataChanged(index(changed), index(changed), {IsHighlighted});
  }
  Q_EMIT highlightedChanged();
}

void KeyGridModel::highlightCurrent() { setHighlighted(current_); }

bool KeyGridModel::moveHighlight(int key) {
  int step = 0;
  switch (key) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    case Qt::Key_Up: step = -kColumns; break;
    case Qt::Key_Down: step = kColumns; break;
    default: return false;
  }
  // Without a highlight yet (a grid opened by a click) the move starts from the current key.
  const int from = highlighted_ >= 0 ? highlighted_ : current_;
  // With neither a highlight nor a current key the first arrow lands on cell 0, whatever its
  // direction.
  if (from < 0) {
    setHighlighted(0);
  } else if (from + step >= 0 && from + step < kCellCount) {
    setHighlighted(from + step);
  } else {
    // The move would leave the grid, as with Down from 20 (20 + 6 = 26), so the starting cell is
    // kept. Setting it still matters when nothing was highlighted, because the current key then
    // becomes visible. The key counts as handled either way.
    setHighlighted(from);
  }
  return true;
}

int KeyGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kCellCount; }

QVariant KeyGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= kCellCount) return {};
  const int row = index.row();
  // Reverses rowOf(): row 13 is pitch class 13 / 2 = 6, and its odd number makes it minor.
  const PitchClass pitchClass = PitchClass::allCases[static_cast<std::size_t>(row / 2)];
  const bool minor = row % 2 == 1;
  switch (role) {
    case RootNumber: return pitchClass.id();
    case Minor: return minor;
    case Symbol: return qt(pitchClass.symbol());
    case Mode: return minor ? QStringLiteral("Min") : QStringLiteral("Maj");
    case Name: return qt(pitchClass.symbol()) + (minor ? QStringLiteral(" Min") : QStringLiteral(" Maj"));
    case IsCurrent: return row == current_;
    case Source: return source_;
    case IsHighlighted: return row == highlighted_;
    default: return {};
  }
}

QHash<int, QByteArray> KeyGridModel::roleNames() const {
  return {{RootNumber, "rootNumber"}, {Minor, "minor"},         {Symbol, "symbol"}, {Mode, "mode"},
          {Name, "name"},             {IsCurrent, "isCurrent"}, {Source, "source"}, {IsHighlighted, "isHighlighted"}};
}

}  // namespace kadenzo::ui
