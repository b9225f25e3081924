#include "app/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>

namespace kadenzo::app::placement {

namespace {

long long areaOf(const QRect& rect) {
  return rect.isEmpty() ? 0 : static_cast<long long>(rect.width()) * rect.height();
}

// One axis of wholePixelsInside(): the logical start (from the screen's origin) and length that Qt
// rounded from device pixels, to the first logical pixel and the length that surely lie on them.
std::pair<int, int> wholePixelsOnAxis(int start, int length, double scale) {
  // The device start lies in [(start - ½) × scale, (start + ½) × scale), the screen's own edge exactly
  // at 0; the device length is at least the smallest one that rounds to `length`.
  const double lowestStart = start == 0 ? 0 : std::ceil((start - 0.5) * scale);
  const double highestStart = start == 0 ? 0 : std::ceil((start + 0.5) * scale) - 1;
  const double shortest = std::ceil((length - 0.5) * scale);
  // A window's logical position goes to the device rounded: the first position that lands on the
  // highest start, and the last logical pixel wholly before the lowest end.
  const int first = static_cast<int>(std::ceil((highestStart - 0.5) / scale));
  const int end = static_cast<int>(std::floor((lowestStart + shortest) / scale));
  return {first, std::max(0, end - first)};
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

QRect wholePixelsInside(const QRect& area, QPoint origin, double scale) {
  if (!(scale > 0) || area.isEmpty()) return area;
  const auto [x, width] = wholePixelsOnAxis(area.x() - origin.x(), area.width(), scale);
  const auto [y, height] = wholePixelsOnAxis(area.y() - origin.y(), area.height(), scale);
  return QRect(origin.x() + x, origin.y() + y, width, height);
}

QRect workArea(const QScreen& screen) {
  return wholePixelsInside(screen.availableGeometry(), screen.geometry().topLeft(), screen.devicePixelRatio());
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
