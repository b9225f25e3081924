#include "ui/items/AppIconItem.h"

#include <QPainter>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>

#include "ui/items/AppMark.h"

namespace kadenzo::ui {

AppIconItem::AppIconItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
  connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void AppIconItem::paint(QPainter* painter) {
  const double side = std::min(width(), height());
  if (side <= 0) return;
  // Drawn at the device's pixel size, so that a 44-point icon on a 2× screen has 88 pixels.
  const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  const QImage image = AppMark::icon(static_cast<int>(std::lround(side * ratio)));
  const QRectF target((width() - side) / 2.0, (height() - side) / 2.0, side, side);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(target, image);
}

}  // namespace kadenzo::ui
