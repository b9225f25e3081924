#include "app/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

namespace kadenzo::app::placement {

namespace {

long long areaOf(const QRect& rect) {
  return rect.isEmpty() ? 0 : static_cast<long long>(rect.width()) * rect.height();
}

// The content of `size` centred in `area`, moved so that its frame lies inside the area where it fits.
QRect centredIn(const QRect& area, QSize size, const QMargins& frame) {
  const QRect content(QPoint(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2),
                      size);
  return keptInside(content.marginsAdded(frame), area).marginsRemoved(frame);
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

namespace {

// The content of `size` in the room left, right, above or below `blocked` where it keeps the largest
// size (down to `minimum`), then where it moves least from `centred`; none when no room holds it.
std::optional<QRect> besideBlocked(const QRect& area, QSize size, QSize minimum, const QMargins& frame,
                                   const QRect& blocked, const QRect& centred) {
  const std::array<QRect, 4> rooms{
      QRect(area.topLeft(), QPoint(blocked.left() - 1, area.bottom())).intersected(area),
      QRect(QPoint(blocked.right() + 1, area.top()), area.bottomRight()).intersected(area),
      QRect(area.topLeft(), QPoint(area.right(), blocked.top() - 1)).intersected(area),
      QRect(QPoint(area.left(), blocked.bottom() + 1), area.bottomRight()).intersected(area),
  };
  std::optional<QRect> best;
  const auto cost = [&](const QRect& content) {
    return std::make_tuple(-areaOf(content), (content.center() - centred.center()).manhattanLength());
  };
  for (const QRect& beside : rooms) {
    if (beside.isEmpty()) continue;
    const QSize fit = size.boundedTo(beside.marginsRemoved(frame).size());
    if (fit.width() < minimum.width() || fit.height() < minimum.height()) continue;
    const QRect content = keptInside(centredIn(area, fit, frame).marginsAdded(frame), beside).marginsRemoved(frame);
    if (!best || cost(content) < cost(*best)) best = content;
  }
  return best;
}

QRect grown(const QRect& rect, int by) { return rect.marginsAdded(QMargins(by, by, by, by)); }

}  // namespace

QRect firstPlace(const QRect& area, QSize preferred, QSize minimum, const QMargins& frame, const PanelPlace& panel,
                 int clearance) {
  const QSize room = area.marginsRemoved(frame).size();
  const QSize size = preferred.boundedTo(room).expandedTo(minimum);
  const QRect centred = centredIn(area, size, frame);
  const QRect& avoid = panel.expanded;
  if (avoid.isEmpty()) return centred;

  // Clear of the expanded panel with room to spare; else of the compact one, with room, then without.
  const std::array<QRect, 3> blockedTiers{grown(avoid, clearance), grown(panel.compact, clearance), panel.compact};
  for (const QRect& blocked : blockedTiers) {
    if (blocked.isEmpty()) continue;
    if (!centred.marginsAdded(frame).intersects(blocked)) return centred;
    if (const auto beside = besideBlocked(area, size, minimum, frame, blocked, centred)) return *beside;
  }

  // No room beside it holds the window: pushed just past the blocked region on each side, kept
  // inside the area, where the frame covers least of `avoid`.
  const QRect blocked = blockedTiers[0];
  const QRect start = centred.marginsAdded(frame);
  std::array<QRect, 4> sides{start, start, start, start};
  sides[0].moveRight(blocked.left() - 1);
  sides[1].moveLeft(blocked.right() + 1);
  sides[2].moveBottom(blocked.top() - 1);
  sides[3].moveTop(blocked.bottom() + 1);
  const auto covered = [&](const QRect& side) {
    const QPoint moved = side.topLeft() - start.topLeft();
    return std::make_tuple(areaOf(side.intersected(avoid)), areaOf(side.intersected(blocked)), moved.manhattanLength());
  };
  QRect least = keptInside(sides[0], area);
  for (const QRect& side : sides) {
    const QRect inside = keptInside(side, area);
    if (covered(inside) < covered(least)) least = inside;
  }
  return least.marginsRemoved(frame);
}

QRect placeAfterScreenChange(const QRect& window, const QRect& area, QSize minimum, const QMargins& frame,
                             const PanelPlace& panel, int clearance) {
  const QSize size = window.size().boundedTo(area.marginsRemoved(frame).size()).expandedTo(minimum);
  const QRect moved = keptInside(QRect(window.topLeft(), size).marginsAdded(frame), area).marginsRemoved(frame);
  if (panel.compact.isEmpty() || !moved.marginsAdded(frame).intersects(panel.compact)) return moved;
  return firstPlace(area, size, minimum, frame, panel, clearance);
}

}  // namespace kadenzo::app::placement
