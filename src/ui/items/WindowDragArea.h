#pragma once

#include <QPointF>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kadenzo::ui {

// Moves its window while the left button is pressed on it and dragged: the window follows the
// pointer by the distance the pointer travelled since the press. Laid under a window's content, it
// makes the background a handle for moving a frameless window (controls above it take their own
// presses). The application moves the window itself, so the drag needs nothing of the window
// manager and every press, move and release reaches the application.
//
// Threads: main thread.
class WindowDragArea : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  // True while a drag is under way.
  Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)

 public:
  explicit WindowDragArea(QQuickItem* parent = nullptr);

  [[nodiscard]] bool dragging() const { return dragging_; }

 Q_SIGNALS:
  void draggingChanged();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseUngrabEvent() override;

 private:
  void setDragging(bool dragging);

  bool dragging_ = false;
  QPointF pressGlobal_;
  QPoint windowAtPress_;
};

}  // namespace kadenzo::ui
