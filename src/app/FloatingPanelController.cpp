#include "app/FloatingPanelController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <cmath>

#include "app/FloatingPanel.h"
#include "app/ScreenWatch.h"
#include "app/WindowPlacement.h"
#include "app/X11Desktop.h"
#include "persistence/SettingsStore.h"
#include "runtime/Log.h"
#include "state/AppState.h"
#include "ui/items/WindowDragArea.h"
#include "ui/viewmodels/AppStateModel.h"
#include "ui/viewmodels/FloatingMetrics.h"

namespace kadenzo::app {

namespace {

QRect toQRect(double x, double y, double w, double h) {
  return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), static_cast<int>(std::lround(w)),
               static_cast<int>(std::lround(h)));
}

// The stored place when it meets the work area of a screen (the one place the start rule accepts).
std::optional<QRect> storedPlaceOnScreen(const SettingsStore& settings) {
  const auto stored = settings.floatingFrame();
  if (!stored) return std::nullopt;
  const QRect rect = toQRect(stored->x, stored->y, stored->width, stored->height);
  if (rect.isEmpty()) return std::nullopt;
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen->availableGeometry().intersects(rect)) return rect;
  }
  return std::nullopt;
}

// A pointer button held for someone else: the window manager moving the panel (Alt+drag), another
// application's drag. (A press the panel took itself is known to Qt.)
bool buttonHeldElsewhere() { return QGuiApplication::mouseButtons() == Qt::NoButton && x11::pointerButtonHeld(); }

}  // namespace

FloatingPanelController::FloatingPanelController(QQmlEngine& engine, ui::AppStateModel& model, SettingsStore& settings,
                                                 runtime::MainQueue& mainQueue)
    : model_(model),
      settings_(settings),
      mainQueue_(mainQueue),
      panel_(std::make_unique<FloatingPanel>(&engine)),
      width_(ui::FloatingMetrics::kWidth),
      compactHeight_(ui::FloatingMetrics::kCompactHeight),
      expandedExtra_(ui::FloatingMetrics::kExpandedExtra),
      currentHeight_(compactHeight_) {
  panel_->setInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&model_)}});
  panel_->setSource(QUrl(QStringLiteral("qrc:/Kadenzo/FloatingView.qml")));
  if (panel_->status() == QQuickView::Error) {
    for (const auto& error : panel_->errors()) runtime::logError("shell", "floating view: " + error.toString().toStdString());
  }
  if (QQuickItem* root = panel_->rootObject()) {
    connect(root, SIGNAL(heightChange(bool)), this, SLOT(resize(bool)));
    dragArea_ = root->findChild<ui::WindowDragArea*>(QStringLiteral("panelDragArea"));
    if (dragArea_) {
      connect(dragArea_, &ui::WindowDragArea::draggingChanged, this, [this] {
        if (!dragArea_->dragging()) keepInsideWorkArea();
      });
    }
  }
  panel_->resize(toQRect(0, 0, width_, compactHeight_).size());
  restoreOrSetDefaultFrame();

  screenWatch_ = std::make_unique<ScreenWatch>(mainQueue_, [this] { keepInsideWorkArea(); });

  const auto moved = [this] { schedulePersist(); };
  connect(panel_.get(), &QWindow::xChanged, this, moved);
  connect(panel_.get(), &QWindow::yChanged, this, moved);
  connect(panel_.get(), &QWindow::widthChanged, this, moved);
  connect(panel_.get(), &QWindow::heightChanged, this, moved);
}

FloatingPanelController::~FloatingPanelController() {
  *alive_ = false;
  pendingPersist_.cancel();
  pendingHover_.cancel();
}

void FloatingPanelController::show() {
  const AppState& state = model_.state();
  applyAppearance(*state.isAlwaysOnTop, *state.opacity);
  panel_->present();
}

void FloatingPanelController::hide() { panel_->hide(); }

void FloatingPanelController::applyAppearance(bool alwaysOnTop, double opacity) {
  panel_->setFloating(alwaysOnTop);
  panel_->setOpacity(opacity);
}

void FloatingPanelController::resize(bool expanded) {
  reportedExpanded_ = expanded;
  // While a pointer button is held elsewhere the panel keeps its size. The window manager may be
  // moving the panel with the pointer (Alt+drag) and lagging behind it, so that the pointer seems to
  // leave and enter; a size asked for then makes the window manager place the panel anew, away from
  // the pointer. The panel follows the pointer once the button is let go.
  if (buttonHeldElsewhere()) {
    showExpanded(currentHeight_ > compactHeight_ + 1);
    if (!pendingHover_.isActive()) scheduleHoverAfterRelease();
    return;
  }
  pendingHover_.cancel();
  showExpanded(expanded);
}

void FloatingPanelController::scheduleHoverAfterRelease() {
  pendingHover_ = mainQueue_.postAfter(runtime::fromSeconds(kButtonPollSeconds), [this, alive = alive_] {
    if (!*alive) return;
    // (A press that reached the panel only after its hover report was the panel's own.)
    if (buttonHeldElsewhere()) {
      scheduleHoverAfterRelease();
      return;
    }
    // The view's last report may be one the pointer has since made untrue (a leave heard while the
    // window manager lagged behind): where the pointer is now is asked of the desktop.
    const bool over = panel_->geometry().contains(QCursor::pos(panel_->screen()));
    showExpanded(reportedExpanded_ || over);
  });
}

void FloatingPanelController::showExpanded(bool expanded) {
  // The view shows its expanded section as the window's size says, also when a report was held back.
  if (QQuickItem* root = panel_->rootObject()) root->setProperty("isHovering", expanded);
  const double target = expanded ? compactHeight_ + expandedExtra_ : compactHeight_;
  if (std::abs(target - currentHeight_) <= 1) return;
  currentHeight_ = target;
  // The top edge stays where it is; the bottom edge moves. Only the size is asked for: the pointer
  // leaves and enters the panel also while the window manager moves it (Alt+drag), and a position
  // sent along would be one it has already left. During the panel's own drag the position is the one
  // the drag has just set, and each move of the drag carries the size Qt knows: the size goes
  // through Qt then, or the drag's next move would put the old size back.
  const QSize size = toQRect(0, 0, width_, target).size();
  if (dragArea_ && dragArea_->dragging()) {
    panel_->resize(size);
  } else {
    x11::resizeKeepingPosition(*panel_, size);
  }
}

QSize FloatingPanelController::expandedSize() {
  using ui::FloatingMetrics;
  const double height = FloatingMetrics::kCompactHeight + FloatingMetrics::kExpandedExtra;
  return toQRect(0, 0, FloatingMetrics::kWidth, height).size();
}

QSize FloatingPanelController::compactSize() {
  using ui::FloatingMetrics;
  return toQRect(0, 0, FloatingMetrics::kWidth, FloatingMetrics::kCompactHeight).size();
}

std::optional<QPoint> FloatingPanelController::startPosition(const SettingsStore& settings) {
  if (const auto stored = storedPlaceOnScreen(settings)) {
    const QRect expanded(stored->topLeft(), expandedSize());
    return placement::keptInside(expanded, placement::workArea(*placement::screenUnder(expanded))).topLeft();
  }
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return std::nullopt;
  const QRect visible = placement::workArea(*primary);
  const QSize size = expandedSize();
  const auto inset = static_cast<int>(kDefaultInset);
  const QPoint corner(visible.x() + visible.width() - size.width() - inset, visible.y() + inset);
  return placement::keptInside(QRect(corner, size), visible).topLeft();
}

void FloatingPanelController::restoreOrSetDefaultFrame() {
  const auto position = startPosition(settings_);
  if (!position) return;
  panel_->setGeometry(QRect(*position, toQRect(0, 0, width_, currentHeight_).size()));
  // A stored place that had to be moved to be reachable is stored as corrected. (One on no screen
  // is kept: the screen it was on may be back at the next start.)
  const auto stored = storedPlaceOnScreen(settings_);
  if (stored && stored->topLeft() != *position) persistFrame();
}

bool FloatingPanelController::keepInsideWorkArea() {
  const QRect expanded(panel_->position(), expandedSize());
  const QScreen* screen = placement::screenUnder(expanded);
  if (!screen) return false;
  const QPoint inside = placement::keptInside(expanded, placement::workArea(*screen)).topLeft();
  if (inside == expanded.topLeft()) return false;
  panel_->setPosition(inside);
  return true;
}

void FloatingPanelController::schedulePersist() {
  pendingPersist_.cancel();
  pendingPersist_ = mainQueue_.postAfter(runtime::fromSeconds(kPersistDelaySeconds), [this, alive = alive_] {
    if (*alive) moveEnded();
  });
}

void FloatingPanelController::moveEnded() {
  // A move the window manager makes with the pointer (Alt+drag) goes on while a button is held, also
  // when the pointer rests: the panel is checked once it is let go.
  if (x11::pointerButtonHeld()) {
    schedulePersist();
    return;
  }
  // A move that left the panel partly off the work area (the window manager's, another program's)
  // ends like the panel's own drag: moved inside, and that place is stored once it is there.
  if (keepInsideWorkArea()) {
    schedulePersist();
    return;
  }
  persistFrame();
}

void FloatingPanelController::flushPendingSave() {
  if (!pendingPersist_.isActive()) return;
  pendingPersist_.cancel();
  persistFrame();
}

void FloatingPanelController::persistFrame() {
  const QRect frame = panel_->geometry();
  settings_.setFloatingFrame(Rect{static_cast<double>(frame.x()), static_cast<double>(frame.y()), width_, compactHeight_});
  // A position that does not reach the disk is told in the event log like the other settings.
  model_.state().settingStored("浮窗位置");
}

}  // namespace kadenzo::app
