#include "ui/items/PopoverWindow.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegion>
#include <QScreen>
#include <algorithm>
#include <memory>
#include <utility>

namespace kadenzo::ui {

namespace {

// Window masks and grabs exist on X11 only; elsewhere (offscreen, Wayland) they are not asked for.
bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

PopoverWindow::PressOutsideHandler& pressOutsideHandler() {
  static PopoverWindow::PressOutsideHandler handler;
  return handler;
}

QString svgNumber(double value) { return QString::number(value, 'f', 2); }

// SVG path data of a path made of moves, lines and cubic curves.
QString svgPathData(const QPainterPath& path) {
  QString out;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    switch (e.type) {
      case QPainterPath::MoveToElement:
        if (i > 0) out += QStringLiteral("Z ");
        out += QStringLiteral("M %1 %2 ").arg(svgNumber(e.x), svgNumber(e.y));
        break;
      case QPainterPath::LineToElement:
        out += QStringLiteral("L %1 %2 ").arg(svgNumber(e.x), svgNumber(e.y));
        break;
      case QPainterPath::CurveToElement: {
        if (i + 2 >= path.elementCount()) return out;
        const QPainterPath::Element c2 = path.elementAt(i + 1);
        const QPainterPath::Element end = path.elementAt(i + 2);
        out += QStringLiteral("C %1 %2 %3 %4 %5 %6 ")
                   .arg(svgNumber(e.x), svgNumber(e.y), svgNumber(c2.x), svgNumber(c2.y), svgNumber(end.x),
                        svgNumber(end.y));
        i += 2;
        break;
      }
      case QPainterPath::CurveToDataElement: break;
    }
  }
  if (!out.isEmpty()) out += QLatin1Char('Z');
  return out;
}

}  // namespace

PopoverWindow::PopoverWindow(QWindow* parent) : QQuickWindow(parent) {
  setFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowDoesNotAcceptFocus);
  QSurfaceFormat surface = format();
  surface.setAlphaBufferSize(8);
  setFormat(surface);
  setColor(Qt::transparent);
}

PopoverWindow::~PopoverWindow() {
  if (open_) {
    QCoreApplication::instance()->removeEventFilter(this);
    if (grabbing_) {
      setMouseGrabEnabled(false);
      setKeyboardGrabEnabled(false);
    }
  }
}

void PopoverWindow::setOnPressOutside(PressOutsideHandler handler) { pressOutsideHandler() = std::move(handler); }

void PopoverWindow::setAnchorItem(QQuickItem* item) {
  if (anchor_ == item) return;
  if (open_) close();
  anchor_ = item;
  Q_EMIT anchorItemChanged();
}

PopoverWindow::Placement PopoverWindow::place(const QRectF& anchor, const QSizeF& size, const QRectF& available) {
  Placement p;
  const double left = available.left() + kScreenMargin;
  const double right = available.right() - kScreenMargin - size.width();
  double x = anchor.center().x() - size.width() / 2;
  x = right < left ? left : std::clamp(x, left, right);
  double y = anchor.bottom();
  const bool roomBelow = y + size.height() <= available.bottom();
  const bool roomAbove = anchor.top() - size.height() >= available.top();
  if (!roomBelow && roomAbove) {
    p.upward = true;
    y = anchor.top() - size.height();
  }
  p.topLeft = QPointF(x, y);
  const double arrowMin = kCornerRadius + kArrowHalfWidth;
  const double arrowMax = size.width() - kCornerRadius - kArrowHalfWidth;
  p.arrowX = arrowMax < arrowMin ? size.width() / 2 : std::clamp(anchor.center().x() - x, arrowMin, arrowMax);
  return p;
}

QRectF PopoverWindow::anchorRect() const {
  if (!anchor_ || !anchor_->window()) return {};
  return QRectF(anchor_->mapToGlobal(QPointF(0, 0)), QSizeF(anchor_->width(), anchor_->height()));
}

void PopoverWindow::open() {
  if (open_ || !anchor_ || !anchor_->window()) return;
  QQuickWindow* owner = anchor_->window();
  setTransientParent(owner);
  if (owner->screen()) setScreen(owner->screen());
  const QRectF available = screen() ? QRectF(screen()->availableGeometry()) : QRectF(0, 0, 1e6, 1e6);
  const Placement p = place(anchorRect(), QSizeF(width(), height()), available);
  upward_ = p.upward;
  arrowX_ = p.arrowX;
  updateOutline();
  Q_EMIT placementChanged();
  setPosition(p.topLeft.toPoint());

  QCoreApplication::instance()->installEventFilter(this);
  anchorWindowHidden_ = connect(owner, &QWindow::visibleChanged, this, [this](bool visible) {
    if (!visible) close();
  });
  focusChanged_ = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &PopoverWindow::focusWindowChanged);
  connect(anchor_, &QObject::destroyed, this, &PopoverWindow::close, Qt::UniqueConnection);
  screenChanges_.push_back(connect(qGuiApp, &QGuiApplication::screenAdded, this, &PopoverWindow::close));
  screenChanges_.push_back(connect(qGuiApp, &QGuiApplication::screenRemoved, this, &PopoverWindow::close));
  for (QScreen* each : QGuiApplication::screens()) {
    screenChanges_.push_back(connect(each, &QScreen::geometryChanged, this, &PopoverWindow::close));
    screenChanges_.push_back(connect(each, &QScreen::availableGeometryChanged, this, &PopoverWindow::close));
  }
  open_ = true;
  show();
  // The grab is asked for at once: the server maps the window before it reads the grab, so a
  // press made as soon as the popover is on screen already reaches it. Should the platform not
  // grant it yet, the first expose asks again.
  takeGrab();
  Q_EMIT isOpenChanged();
}

void PopoverWindow::close() {
  if (!open_) return;
  open_ = false;
  QCoreApplication::instance()->removeEventFilter(this);
  disconnect(anchorWindowHidden_);
  disconnect(focusChanged_);
  for (const auto& connection : screenChanges_) disconnect(connection);
  screenChanges_.clear();
  if (grabbing_) {
    setMouseGrabEnabled(false);
    setKeyboardGrabEnabled(false);
    setGrabbing(false);
  }
  // Where the platform gave the popover the focus after all, the window it belongs to takes it back.
  const bool hadFocus = QGuiApplication::focusWindow() == this;
  hide();
  if (hadFocus && transientParent() && transientParent()->isVisible()) transientParent()->requestActivate();
  Q_EMIT isOpenChanged();
}

void PopoverWindow::toggle() {
  if (open_) {
    close();
  } else {
    open();
  }
}

bool PopoverWindow::pointerOverAnchorWindow() const {
  const QQuickWindow* owner = anchor_ ? anchor_->window() : nullptr;
  if (!owner || !owner->isVisible()) return false;
  return owner->geometry().contains(QCursor::pos(owner->screen()));
}

void PopoverWindow::exposeEvent(QExposeEvent* event) {
  QQuickWindow::exposeEvent(event);
  if (isExposed()) takeGrab();
}

void PopoverWindow::takeGrab() {
  if (!open_ || grabbing_ || !onX11()) return;
  if (setMouseGrabEnabled(true)) {
    setKeyboardGrabEnabled(true);
    setGrabbing(true);
  }
}

void PopoverWindow::resizeEvent(QResizeEvent* event) {
  QQuickWindow::resizeEvent(event);
  updateOutline();
  Q_EMIT placementChanged();
}

bool PopoverWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only the events as the windows receive them: items see the same events again afterwards.
  if (!open_ || !watched->isWindowType()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // A press that another window receives is outside; with the grabs held, this window
      // receives every press, wherever it is.
      const auto* press = static_cast<QMouseEvent*>(event);
      if (watched == this && QRectF(0, 0, width(), height()).contains(press->position())) return false;
      // A press outside closes the popover and does nothing else in the application, like a click
      // beside a menu; on the anchor this makes the anchor's click a toggle. The grab is let go
      // first, so that the desktop may act on the press.
      close();
      if (event->type() == QEvent::MouseButtonPress && pressOutsideHandler()) {
        pressOutsideHandler()(static_cast<unsigned long>(press->timestamp()));
      }
      return true;
    }
    case QEvent::KeyPress:
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
      }
      [[fallthrough]];
    case QEvent::KeyRelease: {
      if (watched == this) return false;
      // The keys are the popover's while it is open, as a menu's are: one that another window
      // receives (the application's focus window, the popover itself taking no focus) is handed
      // to the popover's content.
      const std::unique_ptr<QEvent> copy(event->clone());
      QCoreApplication::sendEvent(this, copy.get());
      return true;
    }
    default: return false;
  }
}

void PopoverWindow::focusWindowChanged(QWindow* focus) {
  // With the grabs held, every press and key reaches this window anyway; focus changes then come
  // from the grab itself and mean nothing.
  if (!grabbing_ && focus != this) close();
}

void PopoverWindow::setGrabbing(bool on) {
  if (grabbing_ == on) return;
  grabbing_ = on;
  Q_EMIT grabbingChanged();
}

void PopoverWindow::updateOutline() {
  const double w = width();
  const double h = height();
  QPainterPath body;
  body.addRoundedRect(QRectF(0, contentTop(), w, std::max(0.0, h - kArrowHeight)), kCornerRadius, kCornerRadius);
  QPainterPath arrow;
  const double tipY = upward_ ? h : 0;
  // The base reaches one unit into the body, so the union leaves no seam.
  const double baseY = upward_ ? h - kArrowHeight - 1 : kArrowHeight + 1;
  arrow.moveTo(arrowX_ - kArrowHalfWidth, baseY);
  arrow.lineTo(arrowX_, tipY);
  arrow.lineTo(arrowX_ + kArrowHalfWidth, baseY);
  arrow.closeSubpath();
  outline_ = body.united(arrow).simplified();
  outlineSvg_ = svgPathData(outline_);
  // Without a compositor a transparent corner would be drawn black: cut the window to its shape.
  if (onX11()) setMask(QRegion(outline_.toFillPolygon().toPolygon()));
}

}  // namespace kadenzo::ui
