/*
 * Creates, places and destroys the main window and the floating panel, and applies the stored
 * visibility, level and opacity to the panel. setup() must come first, since it supplies the state
 * and model that the other steps check for; setupFloatingPanel() then adds the panel. The state is
 * held weakly and locked anew in each operation that reads it, while the model is a plain pointer
 * that must outlive both windows. Placement is computed by the placement functions, once at
 * creation and again whenever the screen watch calls back.
 */
#include "app/WindowCoordinator.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

#include "app/FloatingPanel.h"
#include "app/FloatingPanelController.h"
#include "app/ScreenWatch.h"
#include "app/WindowPlacement.h"
#include "runtime/Log.h"
#include "state/AppState.h"
#include "ui/viewmodels/AppStateModel.h"

namespace kadenzo::app {

WindowCoordinator::WindowCoordinator(QQmlEngine& engine, SettingsStore& settings, runtime::MainQueue& mainQueue)
    : engine_(engine), settings_(settings), mainQueue_(mainQueue) {}

WindowCoordinator::~WindowCoordinator() { destroyWindows(); }

// May run more than once: the destructor calls it again, and deleting a null pointer or resetting
// an empty one does nothing. The screen watch stays alive, but its callback returns early once
// mainWindow_ is null.
void WindowCoordinator::destroyWindows() {
  delete mainWindow_.data();
  mainWindow_.clear();
  floating_.reset();
}

void WindowCoordinator::setup(const std::shared_ptr<AppState>& state, ui::AppStateModel& model) {
  state_ = state;
  model_ = &model;
  createMainWindowIfNeeded();
}

void WindowCoordinator::setupFloatingPanel() {
  const auto state = state_.lock();
  if (!state || !model_ || floating_) return;
  floating_ = std::make_unique<FloatingPanelController>(engine_, *model_, settings_, mainQueue_);
  applyFloatingAppearance();
  if (*state->isFloatingVisible) {
    floating_->show();
  } else {
    floating_->hide();
  }
}

void WindowCoordinator::toggleFloating() {
  const auto state = state_.lock();
  if (!state || !floating_) return;
  // The stored value is flipped first and then read back, so the panel follows the state even if
  // it was shown or hidden by other means.
  state->isFloatingVisible = !*state->isFloatingVisible;
  if (*state->isFloatingVisible) {
    floating_->show();
  } else {
    floating_->hide();
  }
  applyFloatingAppearance();
}

void WindowCoordinator::createMainWindowIfNeeded() {
  const auto state = state_.lock();
  // An existing window makes this a no-op, so setup() and presentMainWindow() can both call it.
  // After a failed load mainWindow_ stays null, and the next call tries again.
  if (mainWindow_ || !state || !model_) return;
  QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Kadenzo/MainWindow.qml")));
  QObject* object = component.createWithInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(model_)}});
  auto* window = qobject_cast<QQuickWindow*>(object);
  if (!window) {
    runtime::logError("shell", "main window: " + component.errorString().toStdString());
    // The component may have produced an object that is not a window; it has no other owner here.
    // When loading failed outright the pointer is null and the delete does nothing.
    delete object;
    return;
  }
  window->setTitle(QStringLiteral("Kadenzo · 控制台"));
  const QSize minimum(kMainMinWidth, kMainMinHeight);
  window->resize(kMainWidth, kMainHeight);
  window->setMinimumSize(minimum);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The first frame fits the work area (the pages scroll in a smaller window) and keeps clear of
    // where the panel, which stays above it, will be. Later places and sizes are the user's.
    const QRect area = placement::workArea(*screen);
    placement::PanelPlace panel;
    if (*state->isFloatingVisible) {
      // The panel does not exist yet at this point, so its place is taken from the settings.
      // Without a start position the rectangles stay empty and the window is simply centred.
      if (const auto corner = FloatingPanelController::startPosition(settings_)) {
        panel = {QRect(*corner, FloatingPanelController::expandedSize()),
                 QRect(*corner, FloatingPanelController::compactSize())};
      }
    }
    // A work area too small for even the minimum with its frame still holds the window.
    const QSize fitting = minimum.boundedTo(area.marginsRemoved(kFrameAllowance).size());
    // Lowered before the resize below, as a window cannot be made smaller than its minimum size.
    window->setMinimumSize(fitting);
    const QRect first = placement::firstPlace(area, QSize(kMainWidth, kMainHeight), fitting, kFrameAllowance, panel,
                                              kPanelClearance);
    window->setPosition(first.topLeft());
    window->resize(first.size());
  }
  mainWindow_ = window;
  screenWatch_ = std::make_unique<ScreenWatch>(mainQueue_, [this] { keepMainWindowOnScreen(); });
  // One line for the developer log when the window has first been drawn (start-up time is read there).
  auto reported = std::make_shared<QMetaObject::Connection>();
  *reported = connect(window, &QQuickWindow::frameSwapped, this, [reported] {
    QObject::disconnect(*reported);
    runtime::logInfo("shell", "main window drawn");
  });
}

void WindowCoordinator::keepMainWindowOnScreen() {
  if (!mainWindow_) return;
  QQuickWindow& window = *mainWindow_;
  // The panel first, so that the window keeps clear of the place the panel ends at.
  placement::PanelPlace panel;
  if (floating_ && floating_->panel().isVisible()) {
    floating_->keepInsideWorkArea();
    const QPoint corner = floating_->panel().position();
    panel = {QRect(corner, FloatingPanelController::expandedSize()),
             QRect(corner, FloatingPanelController::compactSize())};
  }
  // The real frame is known only while the window is shown and the window manager has reported it;
  // until then the allowance stands in.
  const QMargins frame = window.isVisible() && !window.frameMargins().isNull() ? window.frameMargins()
                                                                                : kFrameAllowance;
  const QRect content = window.geometry();
  const QScreen* screen = placement::screenUnder(content.marginsAdded(frame));
  if (!screen) return;
  const QRect area = placement::workArea(*screen);
  // Computed from the constants and not from the window's current minimum, so a minimum lowered on
  // a small screen grows back to 480 × 360 on a larger one.
  const QSize fitting = QSize(kMainMinWidth, kMainMinHeight).boundedTo(area.marginsRemoved(frame).size());
  if (window.minimumSize() != fitting) window.setMinimumSize(fitting);
  const QRect place = placement::placeAfterScreenChange(content, area, fitting, frame, panel, kPanelClearance);
  if (place != content) window.setGeometry(place);
}

void WindowCoordinator::presentMainWindow() {
  createMainWindowIfNeeded();
  if (!mainWindow_) return;
  mainWindow_->show();
  mainWindow_->raise();
  mainWindow_->requestActivate();
}

void WindowCoordinator::applyFloatingAppearance() {
  const auto state = state_.lock();
  if (!state || !floating_) return;
  floating_->applyAppearance(*state->isAlwaysOnTop, *state->opacity);
}

}  // namespace kadenzo::app
