#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QQuickItem>

namespace kadenzo::ui {

// Hover help texts (tool tips) in a window of their own, so that they are never clipped by the
// small window they belong to (an in-window tool tip of the floating panel would be). A view asks
// for the help of an item when the pointer enters it and withdraws it when the pointer leaves; the
// text appears after a short rest of the pointer, below the item. Only the item that asked last
// withdraws the help: when the pointer goes straight from one control to the next, the next may
// ask before the first one's leave arrives, and that leave must not take the new help away.
//
// Threads: main thread.
class HoverHelp final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // The text asked for last, "" when none (for tests).
  Q_PROPERTY(QString pendingText READ pendingText NOTIFY pendingTextChanged)

 public:
  explicit HoverHelp(QObject* parent = nullptr);

  Q_INVOKABLE void show(QQuickItem* item, const QString& text);
  // Withdraws the help of `item`; nothing when another item asked since.
  Q_INVOKABLE void hide(QQuickItem* item);

  [[nodiscard]] QString pendingText() const { return text_; }

 Q_SIGNALS:
  void pendingTextChanged();

 private:
  void showNow();

  QTimer delay_;
  QPointer<QQuickItem> item_;
  QString text_;
};

}  // namespace kadenzo::ui
