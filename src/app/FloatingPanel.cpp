#include "app/FloatingPanel.h"

#include <QKeyEvent>
#include <QPainterPath>
#include <QRegion>

#include "app/X11Desktop.h"

namespace kadenzo::app {

namespace {

constexpr Qt::WindowFlags kBaseFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
constexpr double kCornerRadius = 16;

}  // namespace

FloatingPanel::FloatingPanel(QQmlEngine* engine) : QQuickView(engine, nullptr) {
  setFlags(kBaseFlags | Qt::WindowStaysOnTopHint);
  setColor(Qt::transparent);
  setResizeMode(QQuickView::SizeRootObjectToView);
  setTitle(QStringLiteral("Kadenzo · 悬浮窗"));
}

void FloatingPanel::setFloating(bool floating) {
  if (floating == floating_) return;
  floating_ = floating;
  setFlag(Qt::WindowStaysOnTopHint, floating);
}

void FloatingPanel::present() {
  // Shown without activation: the window takes no focus, so the application in front keeps it.
  setFlag(Qt::WindowDoesNotAcceptFocus, true);
  needsDesktopHints_ = true;
  show();
  raise();
  updateMask();
}

void FloatingPanel::exposeEvent(QExposeEvent* event) {
  QQuickView::exposeEvent(event);
  // The window manager takes state requests only for windows it manages, that is once mapped.
  if (needsDesktopHints_ && isExposed()) {
    needsDesktopHints_ = false;
    x11::placeOnAllDesktops(*this);
  }
}

void FloatingPanel::keyPressEvent(QKeyEvent* event) {
  const bool cancel = event->key() == Qt::Key_Escape;
  const bool closeWithControl = event->key() == Qt::Key_W && (event->modifiers() & Qt::ControlModifier);
  if (cancel || closeWithControl) {
    hide();
    event->accept();
    return;
  }
  QQuickView::keyPressEvent(event);
}

void FloatingPanel::resizeEvent(QResizeEvent* event) {
  QQuickView::resizeEvent(event);
  updateMask();
}

void FloatingPanel::updateMask() {
  // Without a compositor the transparent corners would be drawn black: cut the window to its
  // rounded rectangle instead.
  if (!x11::available() || x11::hasCompositor()) {
    setMask(QRegion());
    return;
  }
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, width(), height()), kCornerRadius, kCornerRadius);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

}  // namespace kadenzo::app
