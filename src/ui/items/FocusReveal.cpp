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

// Scrolls every Flickable around `item`, innermost first.
void revealInScrollAreas(QQuickItem* item, double margin) {
  if (!item) return;
  for (QQuickItem* area = item->parentItem(); area; area = area->parentItem()) {
    if (!area->inherits("QQuickFlickable")) continue;
    auto* content = area->property("contentItem").value<QQuickItem*>();
    if (!content) continue;
    const QRectF wanted =
        item->mapRectToItem(content, QRectF(-margin, -margin, item->width() + 2 * margin, item->height() + 2 * margin));
    const QRectF shown = area->mapRectToItem(content, QRectF(0, 0, area->width(), area->height()));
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
  revealInScrollAreas(item, margin);
}

}  // namespace kadenzo::ui
