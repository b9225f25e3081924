#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <array>

class QPainter;

namespace kadenzo::ui {

// The application's mark, one design for every place it appears: a bold "K" built from straight
// edges (no font, so it looks the same on every machine), filled with a light ink inside a dark
// contour so that it reads on light and on dark backgrounds alike.
//
// - The tray icon draws the letter alone (app/TrayIcon).
// - The application icon draws it in white on a rounded violet square: the windows' icon, the
//   support window's header, and the icon theme files that the install puts in place (the same
//   drawing as SVG and as PNG at the usual sizes).
//
// Pure drawing: no state; any thread (QImage and QPainter on images only).
class AppMark final {
 public:
  // The icon sizes (pixels) written next to the scalable icon and put into the window icon.
  static constexpr std::array<int, 7> kIconSizes = {16, 24, 32, 48, 64, 128, 256};
  // The application icon's design grid: a square canvas of this many units.
  static constexpr double kCanvasUnits = 256.0;
  // The letter's width for a given height (the height is the letter's whole height).
  static constexpr double kWidthPerHeight = 0.82;

  // The letter's outline: one closed polygon, `height` tall, its top left corner at `topLeft`.
  [[nodiscard]] static QPainterPath letter(QPointF topLeft, double height);
  // Draws the letter with a contour `contourWidth` wide around its edge in `contour` (round
  // corners), then the letter itself in `ink` over it.
  static void paintLetter(QPainter& painter, QPointF topLeft, double height, const QColor& ink, const QColor& contour,
                          double contourWidth);
  // The colour that contrasts with `ink`: a near-black for light ink, a near-white for dark ink.
  [[nodiscard]] static QColor contourFor(const QColor& ink);

  // The application icon, `size` × `size` pixels, transparent outside its rounded square.
  [[nodiscard]] static QImage icon(int size);
  // The same drawing as an SVG document (the scalable icon).
  [[nodiscard]] static QByteArray iconSvg();
  // The application icon at every size of kIconSizes (for the windows).
  [[nodiscard]] static QIcon iconSet();
};

}  // namespace kadenzo::ui
