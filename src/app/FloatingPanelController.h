#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>
#include <memory>
#include <optional>

#include "runtime/MainQueue.h"

class QQmlEngine;
class QQuickItem;

namespace kadenzo {
class AppState;
class SettingsStore;
namespace ui {
class AppStateModel;
class WindowDragArea;
}
}  // namespace kadenzo

namespace kadenzo::app {

class FloatingPanel;
class ScreenWatch;

// Builds the floating panel, hosts the floating view in it, grows the panel downwards while the
// pointer is over it (the top edge stays), shows it with the user's level and opacity, and keeps
// its position across runs under "pzk.floating.frame" (the compact rectangle, saved 0.4 s after
// the last move or resize, once no pointer button is held). Positions are Qt screen coordinates
// (origin top left).
//
// The panel stays reachable: at start, when a drag of its background ends, when a move made by
// someone else ends (the window manager's Alt+drag or keyboard move, another program's request:
// 0.4 s without a further move and with no pointer button held) and when the screens change (one
// removed, a resolution or the work area changed), the whole panel at its expanded height is moved,
// if need be, inside the work area (the screen minus panels and docks, in whole device pixels) of
// the screen it lies on most, and the corrected place is saved.
//
// Threads: main thread.
class FloatingPanelController final : public QObject {
  Q_OBJECT

 public:
  static constexpr double kDefaultInset = 24;
  static constexpr double kPersistDelaySeconds = 0.4;
  // How often a pointer button held elsewhere is looked at while a hover report waits for its release.
  static constexpr double kButtonPollSeconds = 0.1;

  // Builds the panel at its saved position (or the default corner); it is not shown.
  FloatingPanelController(QQmlEngine& engine, ui::AppStateModel& model, SettingsStore& settings,
                          runtime::MainQueue& mainQueue);
  ~FloatingPanelController() override;

  // Level and opacity from the state, then the panel in front without activating the application.
  void show();
  // Orders the panel out (the stored visibility is the caller's business).
  void hide();
  // Saves now a position whose delayed save is still pending (at termination, so that a panel moved
  // just before quitting keeps its place).
  void flushPendingSave();
  // Level "floating" while always-on-top is set, else normal; opacity as given.
  void applyAppearance(bool alwaysOnTop, double opacity);

  [[nodiscard]] FloatingPanel& panel() const { return *panel_; }
  [[nodiscard]] double currentHeight() const { return currentHeight_; }

  // The panel's size while the pointer is over it; the place it is kept in must hold this.
  [[nodiscard]] static QSize expandedSize();
  // The panel's size while the pointer is elsewhere.
  [[nodiscard]] static QSize compactSize();
  // Where the panel's top-left corner goes at start: the stored place when it meets a screen's work
  // area, else 24 points in from the top-right corner of the primary screen's work area; kept
  // inside the work area at the expanded height. None without screens. (The main window keeps
  // clear of it before the panel exists.)
  [[nodiscard]] static std::optional<QPoint> startPosition(const SettingsStore& settings);

  // Moves the panel, if need be, inside the work area of the screen it lies on most, at its expanded
  // height; true when it had to be moved. (The controller does it itself at the moments above; the
  // main window's check after a change of the screens asks first, to keep clear of where it ends.)
  bool keepInsideWorkArea();

 public Q_SLOTS:
  // The floating view's hover report: true when the pointer entered, false when it left. While a
  // pointer button is held that the panel did not take itself (the window manager moving it, another
  // application's drag), the panel keeps its size (the view too); once it is let go, the panel is
  // expanded when the last report or the desktop's pointer says the pointer is over it.
  void resize(bool expanded);

 private:
  void restoreOrSetDefaultFrame();
  void scheduleHoverAfterRelease();
  void showExpanded(bool expanded);
  void schedulePersist();
  void moveEnded();
  void persistFrame();

  ui::AppStateModel& model_;
  SettingsStore& settings_;
  runtime::MainQueue& mainQueue_;
  std::unique_ptr<FloatingPanel> panel_;
  // The view's background, whose drag moves the panel (part of the view, so it lives as long as it).
  ui::WindowDragArea* dragArea_ = nullptr;
  const double width_;
  const double compactHeight_;
  const double expandedExtra_;
  double currentHeight_;
  runtime::TimerHandle pendingPersist_;
  // The view's last hover report, and the look at the button that waits for its release.
  bool reportedExpanded_ = false;
  runtime::TimerHandle pendingHover_;
  // Cleared when the controller goes, so a save already queued does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Keeps the panel inside the work area when the screens change; goes before the panel.
  std::unique_ptr<ScreenWatch> screenWatch_;
};

}  // namespace kadenzo::app
