#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "ui/ShellCommands.h"

class QQmlEngine;
class QQuickView;
class QQuickWindow;

namespace kadenzo {
class AppState;
class GlobalHotKey;
namespace ui {
class AppStateModel;
}
}  // namespace kadenzo

namespace kadenzo::app {

class AppComposition;
class QtMainQueue;
class TrayIcon;
class WindowCoordinator;

// The application delegate: owns the one application state and everything the shell shows (the
// windows through the window coordinator, the tray icon, the about panel, the support window and the
// global hot key), starts the state at launch and stops it at termination.
//
// Construction builds the services and the state (settings read, nothing started). launch() then,
// in order: the window coordinator's set-up (the main window), the main window in front, the tray
// icon, the hot key Super+Alt+K; as soon as the main window's first frame is on screen (at the
// latest after kBootstrapAtLatestMs) the floating panel (at its saved or default position, shown
// when stored visible) and last the state's bootstrap. terminate() (once; also run by the
// destructor) saves a panel position still waiting for its delayed save, turns the hot key off,
// then shuts the state down, so that all-notes-off leaves before the MIDI port goes.
//
// While one of the application's windows holds the keyboard (the key picker's popover), the
// display hands the hot key to that window rather than to the hot key's grab: the delegate takes
// it there (an application-wide event filter), so the hot key shows or hides the panel then too.
//
// Threads: main thread (the Qt GUI thread).
class AppDelegate final : public QObject, public ui::ShellCommands {
  Q_OBJECT

 public:
  AppDelegate();
  ~AppDelegate() override;

  static constexpr int kBootstrapAtLatestMs = 1000;

  void launch();
  void terminate();
  [[nodiscard]] bool isBootstrapped() const { return bootstrapped_; }

  // ui::ShellCommands
  void toggleFloating() override;
  void openMainWindow() override;
  void showAboutPanel() override;
  void showSupport() override;
  void quit() override;

  [[nodiscard]] AppState& state() const { return *state_; }
  [[nodiscard]] ui::AppStateModel& model() const { return *model_; }
  [[nodiscard]] WindowCoordinator& windows() const { return *coordinator_; }
  [[nodiscard]] TrayIcon* tray() const { return tray_.get(); }
  [[nodiscard]] QQuickView* supportWindow() const { return supportWindow_.get(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void finishLaunch();

  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QtMainQueue> mainQueue_;
  std::unique_ptr<AppComposition> services_;
  std::shared_ptr<WindowCoordinator> coordinator_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<ui::AppStateModel> model_;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<GlobalHotKey> hotKey_;
  std::unique_ptr<QQuickView> supportWindow_;
  std::unique_ptr<QQuickWindow> aboutDialog_;
  bool launched_ = false;
  bool bootstrapped_ = false;
  bool terminated_ = false;
};

}  // namespace kadenzo::app
