// Renders of the application's mark: the tray icon at both scales on a light and on a dark tray,
// and the application icon at every installed size on a light and on a dark background (each
// enlarged four times, pixel for pixel, for looking at).

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/TrayIcon.h"
#include "support/RenderOutput.h"
#include "ui/items/AppMark.h"

namespace kadenzo::testing {
namespace {

constexpr int kZoom = 4;
constexpr int kGap = 8;

QImage enlarged(const QImage& image) {
  return image.scaled(image.width() * kZoom, image.height() * kZoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// `images` side by side on `background`, with a gap around each.
QImage sheet(const std::vector<QImage>& images, const QColor& background) {
  int width = kGap;
  int height = 0;
  for (const QImage& image : images) {
    width += image.width() + kGap;
    height = std::max(height, image.height());
  }
  QImage out(width, height + 2 * kGap, QImage::Format_ARGB32);
  out.fill(background);
  QPainter painter(&out);
  int x = kGap;
  for (const QImage& image : images) {
    painter.drawImage(QPoint(x, kGap + (height - image.height()) / 2), image);
    x += image.width() + kGap;
  }
  return out;
}

TEST(IconRender, TrayIconOnLightAndDarkTrays) {
  const QColor ink = QApplication::palette().color(QPalette::WindowText);
  std::vector<QImage> images;
  for (const int scale : {1, 2}) {
    QImage image = app::TrayIcon::iconImage(scale, ink);
    image.setDevicePixelRatio(1);
    images.push_back(enlarged(image));
  }
  ASSERT_TRUE(sheet(images, Qt::white).save(renderPath(QStringLiteral("tray-icon-on-white.png"))));
  ASSERT_TRUE(sheet(images, Qt::black).save(renderPath(QStringLiteral("tray-icon-on-black.png"))));
}

TEST(IconRender, ApplicationIconAtEverySize) {
  std::vector<QImage> small;
  for (const int size : ui::AppMark::kIconSizes) {
    if (size <= 64) small.push_back(enlarged(ui::AppMark::icon(size)));
  }
  const std::vector<QImage> large{ui::AppMark::icon(128), ui::AppMark::icon(256)};
  for (const auto& [name, background] : {std::pair{"white", QColor(Qt::white)}, std::pair{"black", QColor(Qt::black)}}) {
    ASSERT_TRUE(sheet(small, background).save(renderPath(QStringLiteral("app-icon-small-on-%1.png").arg(QLatin1String(name)))));
    ASSERT_TRUE(sheet(large, background).save(renderPath(QStringLiteral("app-icon-large-on-%1.png").arg(QLatin1String(name)))));
  }
}

}  // namespace
}  // namespace kadenzo::testing
