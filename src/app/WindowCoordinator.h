#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <memory>

#include "state/WindowCoordinatorHook.h"

class QQmlEngine;
class QQuickWindow;

namespace kadenzo {
class AppState;
class SettingsStore;
namespace runtime {
class MainQueue;
}
namespace ui {
class AppStateModel;
}
}  // namespace kadenzo

namespace kadenzo::app {

class FloatingPanelController;
class ScreenWatch;

// Owns the two main windows: the floating panel (through its controller) and the main window
// "Kadenzo · 控制台". Created before the application state (which reaches it through its hook to
// re-apply the panel's level and opacity) and set up at launch. Neither window is ever destroyed;
// closing the main window only hides it.
//
// Every operation does nothing before set-up or once the state is gone.
// Threads: main thread.
class WindowCoordinator final : public QObject, public WindowCoordinatorHook {
  Q_OBJECT

 public:
  static constexpr int kMainWidth = 880;
  static constexpr int kMainHeight = 640;
  // Small enough that the window fits beside the panel on a small screen (1024 × 600, or 1366 × 768
  // at 1.5 times); its content keeps its own minimum and scrolls.
  static constexpr int kMainMinWidth = 480;
  static constexpr int kMainMinHeight = 360;
  // Room kept for the window manager's title bar and borders around the main window's content when
  // it is first placed (the frame is known only once the window is shown): more than the usual
  // desktops draw.
  static constexpr QMargins kFrameAllowance{8, 40, 8, 8};
  // Distance kept between the main window's first frame and the floating panel.
  static constexpr int kPanelClearance = 24;

  WindowCoordinator(QQmlEngine& engine, SettingsStore& settings, runtime::MainQueue& mainQueue);
  ~WindowCoordinator() override;

  // Keeps the state and creates the main window (not shown): 880 × 640 or as much of it as the
  // primary screen's work area holds with the window's frame, centred, or beside the floating
  // panel's start place when the panel will be shown and would cover it (smaller where it must;
  // clear of the compact panel at least where the expanded one leaves no room).
  //
  // When the screens or their work areas change, the main window (shown or not) is moved, and made
  // smaller where it must be, into the work area of the screen it lies on most and clear of the
  // panel (placement::placeAfterScreenChange()), once after a burst of notices.
  void setup(const std::shared_ptr<AppState>& state, ui::AppStateModel& model);
  // Creates the floating panel at its saved or default position, applies its appearance and shows
  // it when the stored visibility says so. Once, after setup(); the shell does it right after the
  // main window's first frame, so that the main window appears as soon as it can.
  void setupFloatingPanel();

  // Flips the stored visibility (not the on-screen state) and shows or hides the panel to match.
  void toggleFloating();
  void createMainWindowIfNeeded();
  // Shows the main window (created when needed), activates the application and raises the window.
  void presentMainWindow();
  void applyFloatingAppearance() override;

  // Destroys both windows (at the end of the run, before the model their views read goes).
  void destroyWindows();

  [[nodiscard]] QQuickWindow* mainWindow() const { return mainWindow_; }
  [[nodiscard]] FloatingPanelController* floatingController() const { return floating_.get(); }

 private:
  void keepMainWindowOnScreen();

  QQmlEngine& engine_;
  SettingsStore& settings_;
  runtime::MainQueue& mainQueue_;
  std::weak_ptr<AppState> state_;
  ui::AppStateModel* model_ = nullptr;
  std::unique_ptr<FloatingPanelController> floating_;
  QPointer<QQuickWindow> mainWindow_;
  // Keeps the main window on screen when the screens change.
  std::unique_ptr<ScreenWatch> screenWatch_;
};

}  // namespace kadenzo::app
