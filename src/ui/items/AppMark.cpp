#include "ui/items/AppMark.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QString>
#include <cmath>

namespace kadenzo::ui {

namespace {

// The letter on a grid one unit tall (y grows downwards). The stem is a bar at the left; the arm
// rises from the stem to the top right corner, and the leg leaves the arm's lower edge for the
// bottom right corner. Arm and leg are about as thick as the stem, measured across their slant.
constexpr double kStem = 0.27;
constexpr double kWidth = AppMark::kWidthPerHeight;
constexpr double kArm = 0.32;        // the arm's width along the top edge
constexpr double kLeg = 0.34;        // the leg's width along the bottom edge
constexpr double kArmJoin = 0.40;    // where the arm's upper edge meets the stem
constexpr double kLegJoin = 0.68;    // where the leg's inner edge meets the stem

// Where the line through `p` along `d` meets the line through `q` along `e`.
QPointF intersection(QPointF p, QPointF d, QPointF q, QPointF e) {
  const double cross = d.x() * e.y() - d.y() * e.x();
  const double t = ((q.x() - p.x()) * e.y() - (q.y() - p.y()) * e.x()) / cross;
  return p + t * d;
}

// The letter's corners in drawing order, on the unit grid.
std::array<QPointF, 11> unitCorners() {
  const QPointF armDirection = QPointF(kWidth - kArm, 0.0) - QPointF(kStem, kArmJoin);
  const QPointF legDirection = QPointF(kWidth - kLeg, 1.0) - QPointF(kStem, kLegJoin);
  // The arm's lower edge (from the top right corner) meets the leg's outer edge (from the bottom
  // right corner) in the letter's crotch.
  const QPointF crotch = intersection(QPointF(kWidth, 0.0), armDirection, QPointF(kWidth, 1.0), legDirection);
  return {QPointF(0.0, 0.0),    QPointF(kStem, 0.0),         QPointF(kStem, kArmJoin), QPointF(kWidth - kArm, 0.0),
          QPointF(kWidth, 0.0), crotch,                      QPointF(kWidth, 1.0),     QPointF(kWidth - kLeg, 1.0),
          QPointF(kStem, kLegJoin), QPointF(kStem, 1.0), QPointF(0.0, 1.0)};
}

// The application icon on its design grid (kCanvasUnits square).
constexpr double kBadgeInset = 16.0;
constexpr double kBadgeRadius = 52.0;
constexpr double kRimWidth = 3.0;          // a light rim inside the square's edge, for dark backgrounds
constexpr double kLetterHeight = 132.0;
constexpr double kContourWidth = 7.0;
const QColor kBadgeTop = QColor::fromRgbF(0.50f, 0.42f, 1.00f);
const QColor kBadgeBottom = QColor::fromRgbF(0.26f, 0.18f, 0.70f);
const QColor kRim = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.22f);
const QColor kLetterInk = Qt::white;

QRectF badgeRect() {
  return {kBadgeInset, kBadgeInset, AppMark::kCanvasUnits - 2 * kBadgeInset, AppMark::kCanvasUnits - 2 * kBadgeInset};
}

QPointF letterTopLeft() {
  return {(AppMark::kCanvasUnits - kLetterHeight * kWidth) / 2.0, (AppMark::kCanvasUnits - kLetterHeight) / 2.0};
}

QString number(double value) {
  QString text = QString::number(value, 'f', 2);
  while (text.endsWith(QLatin1Char('0'))) text.chop(1);
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text;
}

QString svgColour(const QColor& colour) { return colour.name(QColor::HexRgb); }

QString svgPath(const QPainterPath& path) {
  QString d;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (!d.isEmpty()) d += QLatin1Char(' ');
    d += (e.isMoveTo() ? QStringLiteral("M") : QStringLiteral("L")) + number(e.x) + QLatin1Char(' ') + number(e.y);
  }
  return d + QStringLiteral(" Z");
}

}  // namespace

QPainterPath AppMark::letter(QPointF topLeft, double height) {
  QPainterPath path;
  bool first = true;
  for (const QPointF& corner : unitCorners()) {
    const QPointF p = topLeft + corner * height;
    if (first) {
      path.moveTo(p);
      first = false;
    } else {
      path.lineTo(p);
    }
  }
  path.closeSubpath();
  return path;
}

void AppMark::paintLetter(QPainter& painter, QPointF topLeft, double height, const QColor& ink, const QColor& contour,
                          double contourWidth) {
  const QPainterPath path = letter(topLeft, height);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The pen straddles the edge: its outer half is the contour, the fill covers the inner half.
  QPen pen(contour, 2.0 * contourWidth);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.strokePath(path, pen);
  painter.fillPath(path, ink);
  painter.restore();
}

QColor AppMark::contourFor(const QColor& ink) {
  return ink.lightnessF() >= 0.5 ? QColor(18, 16, 30, 230) : QColor(250, 250, 252, 230);
}

QImage AppMark::icon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / kCanvasUnits, size / kCanvasUnits);

  const QRectF badge = badgeRect();
  QLinearGradient gradient(badge.topLeft(), badge.bottomRight());
  gradient.setColorAt(0.0, kBadgeTop);
  gradient.setColorAt(1.0, kBadgeBottom);
  QPainterPath square;
  square.addRoundedRect(badge, kBadgeRadius, kBadgeRadius);
  painter.fillPath(square, gradient);
  QPainterPath rim;
  const double half = kRimWidth / 2.0;
  rim.addRoundedRect(badge.adjusted(half, half, -half, -half), kBadgeRadius - half, kBadgeRadius - half);
  painter.strokePath(rim, QPen(kRim, kRimWidth));

  paintLetter(painter, letterTopLeft(), kLetterHeight, kLetterInk, contourFor(kLetterInk), kContourWidth);
  painter.end();
  return image;
}

QByteArray AppMark::iconSvg() {
  const QRectF badge = badgeRect();
  const double half = kRimWidth / 2.0;
  const QColor contour = contourFor(kLetterInk);
  const QString letterPath = svgPath(letter(letterTopLeft(), kLetterHeight));
  const QString canvas = number(kCanvasUnits);
  QString svg;
  svg += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 %1 %1\">\n")
             .arg(canvas);
  svg += QStringLiteral("  <title>Kadenzo</title>\n");
  svg += QStringLiteral(
             "  <defs>\n    <linearGradient id=\"badge\" gradientUnits=\"userSpaceOnUse\" x1=\"%1\" y1=\"%2\" x2=\"%3\" "
             "y2=\"%4\">\n      <stop offset=\"0\" stop-color=\"%5\"/>\n      <stop offset=\"1\" stop-color=\"%6\"/>\n"
             "    </linearGradient>\n  </defs>\n")
             .arg(number(badge.left()), number(badge.top()), number(badge.right()), number(badge.bottom()),
                  svgColour(kBadgeTop), svgColour(kBadgeBottom));
  svg += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" fill=\"url(#badge)\"/>\n")
             .arg(number(badge.left()), number(badge.top()), number(badge.width()), number(badge.height()),
                  number(kBadgeRadius));
  svg += QStringLiteral(
             "  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" fill=\"none\" stroke=\"%6\" "
             "stroke-opacity=\"%7\" stroke-width=\"%8\"/>\n")
             .arg(number(badge.left() + half), number(badge.top() + half), number(badge.width() - kRimWidth),
                  number(badge.height() - kRimWidth), number(kBadgeRadius - half), svgColour(kRim),
                  number(kRim.alphaF()), number(kRimWidth));
  svg += QStringLiteral(
             "  <path d=\"%1\" fill=\"none\" stroke=\"%2\" stroke-opacity=\"%3\" stroke-width=\"%4\" "
             "stroke-linejoin=\"round\"/>\n")
             .arg(letterPath, svgColour(contour), number(contour.alphaF()), number(2.0 * kContourWidth));
  svg += QStringLiteral("  <path d=\"%1\" fill=\"%2\"/>\n").arg(letterPath, svgColour(kLetterInk));
  svg += QStringLiteral("</svg>\n");
  return svg.toUtf8();
}

QIcon AppMark::iconSet() {
  QIcon set;
  for (const int size : kIconSizes) set.addPixmap(QPixmap::fromImage(icon(size)));
  return set;
}

}  // namespace kadenzo::ui
