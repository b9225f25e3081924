#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace kadenzo::app {

// The tray icon ("Kadenzo · 基调遥控") with its menu: "显示 / 隐藏悬浮窗", "打开控制台", a separator,
// "退出", opened by a right or a left click on the icon. The menu's commands are signals; the
// application delegate carries them out.
//
// Threads: main thread.
class TrayIcon final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kWidthPoints = 20;
  static constexpr int kHeightPoints = 18;

  explicit TrayIcon(QObject* parent = nullptr);
  ~TrayIcon() override;

  // Shows the icon in the desktop's tray (when the desktop has one).
  void install();

  static constexpr double kLetterHeightPoints = 11.0;
  static constexpr double kContourPoints = 1.0;

  // The application's "K" (ui::AppMark), 11 points tall, centred and raised by half a point, in
  // `ink` inside a contour of the contrasting colour, on a transparent bitmap of 20 × 18 points at
  // `scale` pixels per point. Linux trays do not tint template images, and a tray may be light or
  // dark whatever the application's palette: the ink shows on a dark tray, the contour on a light one.
  [[nodiscard]] static QImage iconImage(int scale, const QColor& ink);
  // The icon with its bitmaps for the scales 2 and 1, drawn in the desktop palette's text colour.
  [[nodiscard]] static QIcon icon();

  [[nodiscard]] QSystemTrayIcon& trayIcon() const { return *tray_; }
  [[nodiscard]] QMenu& menu() const { return *menu_; }

 Q_SIGNALS:
  void toggleFloatingRequested();
  void openMainWindowRequested();
  void quitRequested();

 private:
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace kadenzo::app
