#include "app/TrayIcon.h"

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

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
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font = QApplication::font();
  font.setPixelSize(16 * scale);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(ink);
  const QString letter = QStringLiteral("K");
  const QFontMetricsF metrics(font);
  const double textWidth = metrics.horizontalAdvance(letter);
  const double textHeight = metrics.height();
  // Centred, then raised by half a point.
  const double left = (kWidthPoints * scale - textWidth) / 2.0;
  const double top = (kHeightPoints * scale - textHeight) / 2.0 - scale / 2.0;
  painter.drawText(QRectF(left, top, textWidth, textHeight), Qt::AlignLeft | Qt::AlignTop, letter);
  painter.end();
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
