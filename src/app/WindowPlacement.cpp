#include "app/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <array>
#include <tuple>

namespace kadenzo::app::placement {

namespace {

long long areaOf(const QRect& rect) {
  return rect.isEmpty() ? 0 : static_cast<long long>(rect.width()) * rect.height();
}

}  // namespace

QRect keptInside(QRect window, const QRect& area) {
  // Right and bottom first, so that a window larger than the area ends with its top-left corner inside.
  if (window.right() > area.right()) window.moveRight(area.right());
  if (window.bottom() > area.bottom()) window.moveBottom(area.bottom());
  if (window.left() < area.left()) window.moveLeft(area.left());
  if (window.top() < area.top()) window.moveTop(area.top());
  return window;
}

QScreen* screenUnder(const QRect& window) {
  QScreen* best = nullptr;
  long long covered = 0;
  for (QScreen* screen : QGuiApplication::screens()) {
    const long long here = areaOf(screen->geometry().intersected(window));
    if (here > covered) {
      best = screen;
      covered = here;
    }
  }
  return best ? best : QGuiApplication::primaryScreen();
}

QPoint originClearOf(const QRect& area, QSize content, const QMargins& frame, const QRect& avoid, int clearance) {
  const QPoint centred(area.x() + (area.width() - content.width()) / 2,
                       area.y() + (area.height() - content.height()) / 2);
  const QRect start = QRect(centred, content).marginsAdded(frame);
  const QRect blocked = avoid.marginsAdded(QMargins(clearance, clearance, clearance, clearance));
  if (avoid.isEmpty() || !start.intersects(blocked)) return centred;

  // The frame pushed just past the blocked region on each side, then kept inside the area.
  std::array<QRect, 4> sides{start, start, start, start};
  sides[0].moveRight(blocked.left() - 1);
  sides[1].moveLeft(blocked.right() + 1);
  sides[2].moveBottom(blocked.top() - 1);
  sides[3].moveTop(blocked.bottom() + 1);
  const auto cost = [&](const QRect& side) {
    const QPoint moved = side.topLeft() - start.topLeft();
    return std::make_tuple(areaOf(side.intersected(avoid)), areaOf(side.intersected(blocked)), moved.manhattanLength());
  };
  QRect best = keptInside(sides[0], area);
  for (const QRect& side : sides) {
    const QRect inside = keptInside(side, area);
    if (cost(inside) < cost(best)) best = inside;
  }
  return best.topLeft() + QPoint(frame.left(), frame.top());
}

}  // namespace kadenzo::app::placement
