/*
 * Moves the window by the pointer's total travel since the press. A press records where pointer
 * and window were, each move places the window from those two points, and a release or a lost grab
 * ends the drag through setDragging().
 */
#include "ui/items/WindowDragArea.h"

#include <QMouseEvent>
#include <QQuickWindow>

namespace kadenzo::ui {

WindowDragArea::WindowDragArea(QQuickItem* parent) : QQuickItem(parent) {
  setAcceptedMouseButtons(Qt::LeftButton);
}

void WindowDragArea::mousePressEvent(QMouseEvent* event) {
  if (!window() || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pressGlobal_ = event->globalPosition();
  windowAtPress_ = window()->position();
  setDragging(true);
  event->accept();
}

void WindowDragArea::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !window()) return;
  // Measuring from the press keeps rounding from adding up over many moves. Global coordinates are
  // needed because the item moves along with the window.
  const QPointF travelled = event->globalPosition() - pressGlobal_;
  window()->setPosition(windowAtPress_ + travelled.toPoint());
  event->accept();
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent* event) {
  setDragging(false);
  event->accept();
}

void WindowDragArea::mouseUngrabEvent() { setDragging(false); }

void WindowDragArea::setDragging(bool dragging) {
  // A release and a lost grab may both end one drag; the signal is emitted once.
  if (dragging_ == dragging) return;
  dragging_ = dragging;
  Q_EMIT draggingChanged();
}

}  // namespace kadenzo::ui
