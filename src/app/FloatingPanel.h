#pragma once

#include <QQuickView>

namespace kadenzo::app {

// The floating panel's window: frameless, above other windows while its level is "floating", on
// every desktop, left out of the task bar, translucent, and never taking the focus from the
// application the user works in (clicks reach its controls without activating it).
//
// Esc, and W with the Control modifier (with or without others), hide it without touching the
// stored visibility; every other key goes to its content. Under a window manager that honours
// the no-focus rule the panel never has the keyboard, so these keys act only where a platform
// gives it the focus anyway.
//
// Threads: main thread.
class FloatingPanel final : public QQuickView {
  Q_OBJECT

 public:
  explicit FloatingPanel(QQmlEngine* engine);

  // Level "floating" (above other windows) or "normal".
  void setFloating(bool floating);
  [[nodiscard]] bool isFloating() const { return floating_; }

  // Shows the panel without activating the application, and places it on every desktop.
  void present();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void exposeEvent(QExposeEvent* event) override;

 private:
  void updateMask();

  bool floating_ = true;
  // Set by present(): the window manager is asked for "every desktop" once the panel is mapped.
  bool needsDesktopHints_ = false;
};

}  // namespace kadenzo::app
