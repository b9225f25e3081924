/*
 * Builds the tray icon, draws its bitmaps and turns menu choices into signals. The constructor
 * wires each action straight to a signal of the same object and prepares the icon, but nothing
 * appears until install() is called. The icon is painted once, by icon() through iconImage(), so
 * its ink is the palette's text colour at construction.
 */
#include "app/TrayIcon.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <cmath>

#include "ui/items/AppMark.h"

namespace kadenzo::app {

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent), menu_(std::make_unique<QMenu>()), tray_(std::make_unique<QSystemTrayIcon>()) {
  QAction* toggle = menu_->addAction(QStringLiteral("显示 / 隐藏悬浮窗"));
  toggle->setObjectName(QStringLiteral("trayToggleFloating"));
  connect(toggle, &QAction::triggered, this, &TrayIcon::toggleFloatingRequested);
  QAction* open = menu_->addAction(QStringLiteral("打开控制台"));
  open->setObjectName(QStringLiteral("trayOpenMainWindow"));
  connect(open, &QAction::triggered, this, &TrayIcon::openMainWindowRequested);
  menu_->addSeparator();
  QAction* quit = menu_->addAction(QStringLiteral("退出"));
  quit->setObjectName(QStringLiteral("trayQuit"));
  connect(quit, &QAction::triggered, this, &TrayIcon::quitRequested);

  tray_->setIcon(icon());
  tray_->setToolTip(QStringLiteral("Kadenzo · 基调遥控"));
  // The tray only borrows the menu. menu_ is declared before tray_, so it is destroyed after it
  // and the tray never holds a dangling menu.
  tray_->setContextMenu(menu_.get());
  // A left click opens the same menu as a right click (the tray shows the context menu itself).
  connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
  });
}

TrayIcon::~TrayIcon() { tray_->hide(); }

void TrayIcon::install() { tray_->show(); }

QImage TrayIcon::iconImage(int scale, const QColor& ink) {
  QImage image(kWidthPoints * scale, kHeightPoints * scale, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  const double height = kLetterHeightPoints * scale;
  const double width = height * ui::AppMark::kWidthPerHeight;
  // Centred across on whole pixels (so that the stem stays sharp), centred down and raised by half
  // a point.
  const double left = std::round((kWidthPoints * scale - width) / 2.0);
  // At scale 2 this gives (36 - 22) / 2 - 1 = 6, at scale 1 (18 - 11) / 2 - 0.5 = 3: a whole pixel
  // both times.
  const double top = (kHeightPoints * scale - height) / 2.0 - scale / 2.0;
  ui::AppMark::paintLetter(painter, QPointF(left, top), height, ink, ui::AppMark::contourFor(ink),
                           kContourPoints * scale);
  painter.end();
  // Set after painting, because a painter on an image with a ratio would scale the coordinates a
  // second time.
  image.setDevicePixelRatio(scale);
  return image;
}

QIcon TrayIcon::icon() {
  const QColor ink = QApplication::palette().color(QPalette::WindowText);
  QIcon icon;
  for (const int scale : {2, 1}) icon.addPixmap(QPixmap::fromImage(iconImage(scale, ink)));
  return icon;
}

}  // namespace kadenzo::app
