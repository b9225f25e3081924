#include "app/FloatingPanelController.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <cmath>

#include "app/FloatingPanel.h"
#include "persistence/SettingsStore.h"
#include "runtime/Log.h"
#include "state/AppState.h"
#include "ui/viewmodels/AppStateModel.h"
#include "ui/viewmodels/FloatingMetrics.h"

namespace kadenzo::app {

namespace {

QRect toQRect(double x, double y, double w, double h) {
  return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), static_cast<int>(std::lround(w)),
               static_cast<int>(std::lround(h)));
}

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
  }
  panel_->resize(toQRect(0, 0, width_, compactHeight_).size());
  restoreOrSetDefaultFrame();

  const auto moved = [this] { schedulePersist(); };
  connect(panel_.get(), &QWindow::xChanged, this, moved);
  connect(panel_.get(), &QWindow::yChanged, this, moved);
  connect(panel_.get(), &QWindow::widthChanged, this, moved);
  connect(panel_.get(), &QWindow::heightChanged, this, moved);
}

FloatingPanelController::~FloatingPanelController() {
  *alive_ = false;
  pendingPersist_.cancel();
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
  const double target = expanded ? compactHeight_ + expandedExtra_ : compactHeight_;
  if (std::abs(target - currentHeight_) <= 1) return;
  currentHeight_ = target;
  const QRect frame = panel_->geometry();
  // The top edge stays where it is; the bottom edge moves.
  panel_->setGeometry(QRect(frame.x(), frame.y(), frame.width(), static_cast<int>(std::lround(target))));
}

void FloatingPanelController::restoreOrSetDefaultFrame() {
  if (const auto stored = settings_.floatingFrame()) {
    const QRect rect = toQRect(stored->x, stored->y, stored->width, stored->height);
    for (const QScreen* screen : QGuiApplication::screens()) {
      if (!rect.isEmpty() && screen->availableGeometry().intersects(rect)) {
        panel_->setGeometry(toQRect(stored->x, stored->y, width_, currentHeight_));
        return;
      }
    }
  }
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return;
  const QRect visible = primary->availableGeometry();
  panel_->setGeometry(toQRect(visible.x() + visible.width() - width_ - kDefaultInset, visible.y() + kDefaultInset,
                              width_, currentHeight_));
}

void FloatingPanelController::schedulePersist() {
  pendingPersist_.cancel();
  pendingPersist_ = mainQueue_.postAfter(runtime::fromSeconds(kPersistDelaySeconds), [this, alive = alive_] {
    if (*alive) persistFrame();
  });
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
