#include "ui/items/FocusReveal.h"

#include <QQuickItem>
#include <QRectF>
#include <algorithm>

namespace kadenzo::ui {
namespace {

// How far a scrolling area must move along one axis to show [low, high] within [shownLow,
// shownHigh]: nothing when it is shown; else the least move, keeping the start in view when the
// span is longer than the area.
double neededShift(double low, double high, double shownLow, double shownHigh) {
  if (low < shownLow) return low - shownLow;
  if (high > shownHigh) return std::min(high - shownHigh, low - shownLow);
  return 0;
}

// Moves `area` (a Flickable) by `delta` along one axis, within its content.
void scrollArea(QQuickItem* area, const char* position, const char* origin, const char* extent, double size, double delta) {
  if (delta == 0) return;
  const double low = area->property(origin).toDouble();
  const double high = low + std::max(0.0, area->property(extent).toDouble() - size);
  area->setProperty(position, std::clamp(area->property(position).toDouble() + delta, low, high));
}

// The scroll bars shown over `area`: its own (a Flickable's attached bars are its children) and
// those of the scroll view that holds it (the view's children).
QList<QQuickItem*> scrollBarsOver(QQuickItem* area) {
  QList<QQuickItem*> bars;
  QList<QQuickItem*> candidates = area->childItems();
  if (QQuickItem* holder = area->parentItem()) candidates += holder->childItems();
  for (QQuickItem* child : candidates) {
    if (child->inherits("QQuickScrollBar") && child->isVisible() && child->opacity() > 0) bars << child;
  }
  return bars;
}

// The part of `shown` (in `content`'s coordinates) that no scroll bar over `area` covers: a bar
// along an edge takes its width off that side.
QRectF uncovered(QQuickItem* area, QQuickItem* content, QRectF shown) {
  for (QQuickItem* bar : scrollBarsOver(area)) {
    const QRectF r = bar->mapRectToItem(content, QRectF(0, 0, bar->width(), bar->height()));
    if (!r.intersects(shown)) continue;
    if (bar->property("orientation").toInt() == Qt::Horizontal) {
      if (r.center().y() > shown.center().y()) {
        shown.setBottom(std::min(shown.bottom(), r.top()));
      } else {
        shown.setTop(std::max(shown.top(), r.bottom()));
      }
    } else if (r.center().x() > shown.center().x()) {
      shown.setRight(std::min(shown.right(), r.left()));
    } else {
      shown.setLeft(std::max(shown.left(), r.right()));
    }
  }
  return shown;
}

// Scrolls every Flickable around `item`, innermost first.
void revealInScrollAreas(QQuickItem* item, double margin) {
  if (!item) return;
  for (QQuickItem* area = item->parentItem(); area; area = area->parentItem()) {
    if (!area->inherits("QQuickFlickable")) continue;
    auto* content = area->property("contentItem").value<QQuickItem*>();
    if (!content) continue;
    const QRectF shown =
        uncovered(area, content, area->mapRectToItem(content, QRectF(0, 0, area->width(), area->height())));
    // As much of the margin as the area has room for beside an item that it shows whole; an item
    // longer than the area shows its start, with the margin before it.
    const QRectF itemRect = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
    const auto room = [margin](double shownLength, double length) {
      return length > shownLength ? margin : std::clamp((shownLength - length) / 2, 0.0, margin);
    };
    const double dx = room(shown.width(), itemRect.width());
    const double dy = room(shown.height(), itemRect.height());
    const QRectF wanted = itemRect.adjusted(-dx, -dy, dx, dy);
    scrollArea(area, "contentX", "originX", "contentWidth", area->width(),
               neededShift(wanted.left(), wanted.right(), shown.left(), shown.right()));
    scrollArea(area, "contentY", "originY", "contentHeight", area->height(),
               neededShift(wanted.top(), wanted.bottom(), shown.top(), shown.bottom()));
  }
}

}  // namespace

void FocusReveal::revealKeyboardFocus(QQuickItem* item, double margin) {
  if (!item) return;
  const QVariant reason = item->property("focusReason");
  if (reason.isValid()) {
    const auto why = static_cast<Qt::FocusReason>(reason.toInt());
    if (why != Qt::TabFocusReason && why != Qt::BacktabFocusReason && why != Qt::ShortcutFocusReason) return;
  }
  // Where the control rings a part of itself (a slider its handle), that part is what must show.
  QQuickItem* shown = item;
  for (QQuickItem* child : item->childItems()) {
    if (child->objectName() == QStringLiteral("focusMark")) {
      shown = child;
      break;
    }
  }
  revealInScrollAreas(shown, margin);
}

}  // namespace kadenzo::ui
