#include "app/TrayIcon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <cstdlib>
#include <string>

namespace kadenzo::testing {
namespace {

// The rectangle of the pixels that are not fully transparent.
QRect inkBounds(const QImage& image) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) != 0) bounds |= QRect(x, y, 1, 1);
    }
  }
  return bounds;
}

TEST(TrayIconTest, TheLetterIsCentredOnATransparentBitmapAtBothScales) {
  QRect bounds1x;
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const QImage image = app::TrayIcon::iconImage(scale, Qt::black).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(20 * scale, 18 * scale));
    EXPECT_DOUBLE_EQ(image.devicePixelRatio(), scale);

    const QRect ink = inkBounds(image);
    ASSERT_FALSE(ink.isEmpty()) << "nothing drawn";
    // Transparent all round the letter.
    EXPECT_GT(ink.left(), 0);
    EXPECT_GT(ink.top(), 0);
    EXPECT_LT(ink.right(), image.width() - 1);
    EXPECT_LT(ink.bottom(), image.height() - 1);
    // Centred across (within a pixel of the scale), a letter of the 16-point bold face in height.
    const double centreX = (ink.left() + ink.right() + 1) / 2.0;
    EXPECT_NEAR(centreX, image.width() / 2.0, 1.0 * scale);
    EXPECT_GE(ink.height(), 9 * scale);
    EXPECT_LE(ink.height(), 14 * scale);
    if (scale == 1) bounds1x = ink;
    if (scale == 2) {
      // The same letter at twice the size.
      EXPECT_NEAR(ink.width(), 2 * bounds1x.width(), 2);
      EXPECT_NEAR(ink.top(), 2 * bounds1x.top(), 2);
    }
  }
}

// The icon over a tray of colour `tray`: how many pixels differ from the tray by more than half the
// range of lightness (what the eye picks out at a glance).
int pixelsStandingOut(const QImage& icon, const QColor& tray) {
  QImage shown(icon.size(), QImage::Format_ARGB32);
  shown.fill(tray);
  QPainter painter(&shown);
  painter.drawImage(QPoint(0, 0), icon);
  painter.end();
  int count = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      if (std::abs(qGray(shown.pixel(x, y)) - qGray(tray.rgb())) > 128) ++count;
    }
  }
  return count;
}

TEST(TrayIconTest, TheLetterReadsOnALightAndOnADarkTray) {
  // Whatever colour the desktop palette gives the letter, a light or a dark tray shows it: at least
  // the area of the letter's stem stands out from either.
  for (const QColor& ink : {QColor(235, 235, 240), QColor(20, 20, 22)}) {
    for (const int scale : {1, 2}) {
      SCOPED_TRACE(ink.name().toStdString() + " at " + std::to_string(scale) + "x");
      QImage icon = app::TrayIcon::iconImage(scale, ink);
      icon.setDevicePixelRatio(1);
      const int stemArea = 3 * 11 * scale * scale;
      EXPECT_GE(pixelsStandingOut(icon, QColor(246, 246, 246)), stemArea) << "light tray";
      EXPECT_GE(pixelsStandingOut(icon, QColor(24, 24, 26)), stemArea) << "dark tray";
    }
  }
}

TEST(TrayIconTest, TheMenuHasTheCommandsInOrder) {
  app::TrayIcon tray;
  QStringList titles;
  for (const QAction* action : tray.menu().actions()) titles.push_back(action->isSeparator() ? "—" : action->text());
  EXPECT_EQ(titles, (QStringList{"显示 / 隐藏悬浮窗", "打开控制台", "—", "退出"}));
  EXPECT_EQ(tray.trayIcon().toolTip(), QStringLiteral("Kadenzo · 基调遥控"));
}

TEST(TrayIconTest, ALeftClickOpensTheSameMenu) {
  app::TrayIcon tray;
  ASSERT_FALSE(tray.menu().isVisible());
  Q_EMIT tray.trayIcon().activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(tray.menu().isVisible());
  EXPECT_EQ(tray.trayIcon().contextMenu(), &tray.menu()) << "a right click opens it too";
  tray.menu().hide();
}

}  // namespace
}  // namespace kadenzo::testing
