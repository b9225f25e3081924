#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdlib>

namespace kadenzo::testing {

// The keyboard focus mark's colour as the views' theme draws it: the accent blue at 75 % opacity.
inline const QColor kFocusMark = QColor::fromRgbF(0.039f, 0.518f, 1.0f, 0.75f);

// How many pixels inside `area` show the focus mark in `now` that `before` did not: pixels that
// changed, and now hold the mark's colour laid over what was there before. Compares pixels only,
// so it reads windows drawn offscreen and screens read back alike.
inline int focusMarkPixels(const QImage& before, const QImage& now, const QRect& area) {
  const QImage a = before.convertToFormat(QImage::Format_RGB32);
  const QImage b = now.convertToFormat(QImage::Format_RGB32);
  const QRect inside = area.intersected(a.rect()).intersected(b.rect());
  // QML keeps colours as 8-bit RGBA.
  const QRgb mark = kFocusMark.rgba();
  const int alpha = qAlpha(mark);
  const auto over = [alpha](int top, int under) { return (top * alpha + under * (255 - alpha) + 127) / 255; };
  int count = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    const auto* was = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* is = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QRgb p = was[x];
      const QRgb q = is[x];
      const int change = std::abs(qRed(q) - qRed(p)) + std::abs(qGreen(q) - qGreen(p)) + std::abs(qBlue(q) - qBlue(p));
      const bool marked = std::abs(qRed(q) - over(qRed(mark), qRed(p))) <= 4 &&
                          std::abs(qGreen(q) - over(qGreen(mark), qGreen(p))) <= 4 &&
                          std::abs(qBlue(q) - over(qBlue(mark), qBlue(p))) <= 4;
      count += change > 40 && marked ? 1 : 0;
    }
  }
  return count;
}

}  // namespace kadenzo::testing
