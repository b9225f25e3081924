#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kadenzo::ui {

class AppStateModel;

// The 24 cells of the key picker's grid, in grid order: for each pitch class from C to B its major
// key, then its minor key, so six cells to a row give four rows. Roles: `rootNumber` (0 = C …
// 11 = B), `minor`, `symbol` ("C♯"), `mode` ("Maj" / "Min"), `name` ("C♯ Min"), `isCurrent`
// (the cell is the state's current key) and `source` (the raw value of the current key's source,
// "" while undecided). The last two follow the state after every refresh of its model, as do the
// key picker's label and its colour (`currentKeyText`, `keySource`). A pick corrects the key by
// hand through the bridge (correct()).
//
// The keyboard's place in the grid is `highlighted` (a row, -1 for none; role `isHighlighted`):
// highlightCurrent() puts it on the current key, moveHighlight() moves it by an arrow key, one
// cell for Left and Right (on into the row before or after, so in the order of the keys) and one
// row for Up and Down, stopping at the grid's edges; the first arrow after none moves from the
// current key (or shows it there at an edge).
//
// Threads: main thread.
class KeyGridModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(kadenzo::ui::AppStateModel* appState READ appState WRITE setAppState NOTIFY appStateChanged)
  Q_PROPERTY(QString currentKeyText READ currentKeyText NOTIFY currentKeyTextChanged)
  // The raw value of the current key's source, "" while undecided.
  Q_PROPERTY(QString keySource READ keySource NOTIFY keySourceChanged)
  Q_PROPERTY(int highlighted READ highlighted WRITE setHighlighted NOTIFY highlightedChanged)

 public:
  enum Role { RootNumber = Qt::UserRole + 1, Minor, Symbol, Mode, Name, IsCurrent, Source, IsHighlighted };
  static constexpr int kCellCount = 24;
  static constexpr int kColumns = 6;

  explicit KeyGridModel(QObject* parent = nullptr);

  [[nodiscard]] AppStateModel* appState() const { return appState_; }
  void setAppState(AppStateModel* model);
  [[nodiscard]] QString currentKeyText() const { return currentKeyText_; }
  [[nodiscard]] QString keySource() const { return source_; }
  [[nodiscard]] int highlighted() const { return highlighted_; }
  // A row of the grid, or -1 (any other value) for none.
  void setHighlighted(int row);

  // The user's key for the playing song (root 0 = C … 11 = B).
  Q_INVOKABLE void correct(int rootNumber, bool minor);
  Q_INVOKABLE void highlightCurrent();
  // Moves the highlight for Qt::Key_Left, Key_Right, Key_Up or Key_Down and returns true; false
  // (and nothing changes) for any other key.
  Q_INVOKABLE bool moveHighlight(int key);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void appStateChanged();
  void currentKeyTextChanged();
  void keySourceChanged();
  void highlightedChanged();

 private:
  void refresh();

  QPointer<AppStateModel> appState_;
  QMetaObject::Connection refreshed_;
  // The row of the current key, -1 without a state.
  int current_ = -1;
  QString source_;
  QString currentKeyText_;
  int highlighted_ = -1;
};

}  // namespace kadenzo::ui
