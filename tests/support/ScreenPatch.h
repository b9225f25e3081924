#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdlib>
#include <optional>
#include <utility>

namespace kadenzo::testing {

// Where `patch` (an item drawn by a view's offscreen twin) lies in `image` (the screen read back),
// its top-left corner searched within `area`: the position with the fewest pixels that differ
// strongly (by more than 150 summed over the three channels), then the smallest difference in all,
// when no more than two pixels differ strongly. Text drawn by the same engine in the same font
// matches with none; one glyph more, less or other, or another colour, differs strongly in dozens;
// the light differences of hinting between the offscreen and the X11 platform stay below the
// threshold.
inline std::optional<QPoint> findScreenPatch(const QImage& image, const QImage& patch, const QRect& area) {
  constexpr int kStrong = 150;
  constexpr long long kAllowed = 2;
  const QImage hay = image.convertToFormat(QImage::Format_RGB32);
  const QImage needle = patch.convertToFormat(QImage::Format_RGB32);
  if (needle.isNull() || hay.isNull()) return std::nullopt;
  const QRect candidates =
      area.intersected(QRect(0, 0, hay.width() - needle.width() + 1, hay.height() - needle.height() + 1));
  std::pair<long long, long long> best{kAllowed + 1, 0};
  std::optional<QPoint> found;
  for (int y = candidates.top(); y <= candidates.bottom(); ++y) {
    for (int x = candidates.left(); x <= candidates.right(); ++x) {
      long long strong = 0;
      long long sum = 0;
      for (int row = 0; row < needle.height() && strong <= best.first; ++row) {
        const auto* a = reinterpret_cast<const QRgb*>(hay.constScanLine(y + row)) + x;
        const auto* b = reinterpret_cast<const QRgb*>(needle.constScanLine(row));
        for (int col = 0; col < needle.width(); ++col) {
          const int d = std::abs(qRed(a[col]) - qRed(b[col])) + std::abs(qGreen(a[col]) - qGreen(b[col])) +
                        std::abs(qBlue(a[col]) - qBlue(b[col]));
          strong += d > kStrong ? 1 : 0;
          sum += d;
        }
      }
      if (std::pair{strong, sum} < best) {
        best = {strong, sum};
        found = QPoint(x, y);
      }
    }
  }
  return found;
}

}  // namespace kadenzo::testing
