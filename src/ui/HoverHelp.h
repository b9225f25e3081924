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
// text appears after a short rest of the pointer, below the item.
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
  Q_INVOKABLE void hide();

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
