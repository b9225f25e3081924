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

  // The letter "K" in bold, centred and raised by half a point, in `ink` on a transparent bitmap of
  // 20 × 18 points at `scale` pixels per point.
  [[nodiscard]] static QImage iconImage(int scale, const QColor& ink);
  // The icon with its bitmaps for the scales 2 and 1, drawn in the desktop palette's text colour
  // (Linux trays do not tint template images).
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
