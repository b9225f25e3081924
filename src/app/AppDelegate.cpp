#include "app/AppDelegate.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include "app/AppComposition.h"
#include "app/FloatingPanelController.h"
#include "app/QtMainQueue.h"
#include "app/TrayIcon.h"
#include "app/WindowCoordinator.h"
#include "app/X11Desktop.h"
#include "cloud/FeishuTableClient.h"
#include "platform/linux/GlobalHotKey.h"
#include "runtime/Log.h"
#include "state/AppState.h"
#include "ui/OfflineNetworkAccess.h"
#include "ui/viewmodels/AppStateModel.h"

namespace kadenzo::app {

namespace {

// The cloud's open-API base address may be pointed elsewhere for a deployment or a test (the
// client accepts https, and plain http only on a loopback host).
app::AppComposition::Overrides servicesFromEnvironment() {
  app::AppComposition::Overrides overrides;
  if (const char* api = std::getenv("KADENZO_FEISHU_API_BASE"); api && *api) {
    FeishuTableClient::Options cloud;
    cloud.api = api;
    overrides.cloudOptions = cloud;
  }
  return overrides;
}

}  // namespace

AppDelegate::AppDelegate()
    : engine_(std::make_unique<QQmlEngine>()),
      mainQueue_(std::make_unique<QtMainQueue>()),
      services_(std::make_unique<AppComposition>(*mainQueue_, servicesFromEnvironment())),
      coordinator_(std::make_shared<WindowCoordinator>(*engine_, services_->settings(), *mainQueue_)) {
  // The views load nothing from the network.
  ui::closeNetworkOf(*engine_);
  // The window coordinator exists first: the state reaches it through its hook.
  state_ = services_->createState(coordinator_);
  model_ = std::make_unique<ui::AppStateModel>(*state_, *mainQueue_, services_->clock());
  model_->setShellCommands(this);
}

AppDelegate::~AppDelegate() {
  terminate();
  // Windows go before the model they show, the model before the state (which also holds the
  // coordinator, as its hook).
  aboutDialog_.reset();
  supportWindow_.reset();
  tray_.reset();
  coordinator_->destroyWindows();
  model_.reset();
  state_.reset();
  coordinator_.reset();
}

void AppDelegate::launch() {
  if (launched_) return;
  launched_ = true;
  coordinator_->setup(state_, *model_);
  coordinator_->createMainWindowIfNeeded();
  coordinator_->presentMainWindow();

  tray_ = std::make_unique<TrayIcon>();
  connect(tray_.get(), &TrayIcon::toggleFloatingRequested, this, [this] { toggleFloating(); });
  connect(tray_.get(), &TrayIcon::openMainWindowRequested, this, [this] { openMainWindow(); });
  connect(tray_.get(), &TrayIcon::quitRequested, this, [this] { quit(); });
  tray_->install();

  // Super+Alt+K from any application; without X11 the tray and the menus still offer the command.
  hotKey_ = std::make_unique<GlobalHotKey>(*mainQueue_);
  const std::weak_ptr<WindowCoordinator> windows = coordinator_;
  hotKey_->registerHotKey({}, [windows] {
    if (const auto coordinator = windows.lock()) coordinator->toggleFloating();
  });
  QCoreApplication::instance()->installEventFilter(this);

  // The floating panel and then the state come once the main window has been drawn: the user
  // sees the main window at once, the panel right after, and the services (MIDI, capture, media,
  // cloud) start last.
  QQuickWindow* main = coordinator_->mainWindow();
  if (!main) {
    finishLaunch();
    return;
  }
  connect(main, &QQuickWindow::frameSwapped, this, &AppDelegate::finishLaunch, Qt::QueuedConnection);
  // Should the window never be drawn (a desktop that keeps it unexposed), launching ends anyway.
  QTimer::singleShot(kBootstrapAtLatestMs, this, &AppDelegate::finishLaunch);
}

void AppDelegate::finishLaunch() {
  if (bootstrapped_ || terminated_) return;
  bootstrapped_ = true;
  if (QQuickWindow* main = coordinator_->mainWindow()) disconnect(main, &QQuickWindow::frameSwapped, this, nullptr);
  coordinator_->setupFloatingPanel();
  state_->bootstrap();
}

void AppDelegate::terminate() {
  if (!launched_ || terminated_) return;
  terminated_ = true;
  if (FloatingPanelController* panel = coordinator_->floatingController()) panel->flushPendingSave();
  if (hotKey_) hotKey_->unregister();
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
  if (bootstrapped_) state_->shutdown();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
  // Only the press as a window receives it (its items see it again afterwards), once per press.
  if (event->type() != QEvent::KeyPress || !watched->isWindowType() || !hotKey_ || terminated_) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->isAutoRepeat() || !hotKey_->isGrabbedCombination(key->nativeScanCode(), key->nativeModifiers())) return false;
  toggleFloating();
  return true;
}

void AppDelegate::toggleFloating() { coordinator_->toggleFloating(); }

void AppDelegate::openMainWindow() { coordinator_->presentMainWindow(); }

void AppDelegate::showAboutPanel() {
  if (!aboutDialog_) {
    QQmlComponent component(engine_.get(), QUrl(QStringLiteral("qrc:/Kadenzo/AboutDialog.qml")));
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    if (!window) {
      runtime::logError("shell", "about panel: " + component.errorString().toStdString());
      return;
    }
    aboutDialog_.reset(window);
  }
  if (!aboutDialog_->isVisible()) {
    // As the support window: moved and closed, never minimised or maximised; a native window made
    // anew after closing is marked anew.
    aboutDialog_->create();
    x11::offerOnlyMoveAndClose(*aboutDialog_);
  }
  aboutDialog_->show();
  aboutDialog_->raise();
  aboutDialog_->requestActivate();
}

void AppDelegate::showSupport() {
  if (!supportWindow_) {
    auto window = std::make_unique<QQuickView>(engine_.get(), nullptr);
    window->setTitle(QStringLiteral("联系支持"));
    window->setColor(QColor::fromRgbF(0.157f, 0.157f, 0.165f));
    window->setResizeMode(QQuickView::SizeViewToRootObject);
    // The model times the cards' "copied" state on the state's main queue.
    window->setInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(model_.get())}});
    window->setSource(QUrl(QStringLiteral("qrc:/Kadenzo/SupportView.qml")));
    if (QQuickItem* root = window->rootObject()) {
      QQuickView* view = window.get();
      connect(root, SIGNAL(close()), view, SLOT(close()));
      // Fixed size: the content's fitting size, not resizable.
      const QSize size(static_cast<int>(root->implicitWidth()), static_cast<int>(root->implicitHeight()));
      window->setMinimumSize(size);
      window->setMaximumSize(size);
      window->resize(size);
    } else {
      for (const auto& error : window->errors()) runtime::logError("shell", "support window: " + error.toString().toStdString());
    }
    window->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    supportWindow_ = std::move(window);
    if (const QScreen* screen = supportWindow_->screen()) {
      const QRect visible = screen->availableGeometry();
      supportWindow_->setPosition(visible.center() - QPoint(supportWindow_->width() / 2, supportWindow_->height() / 2));
    }
  }
  if (!supportWindow_->isVisible()) {
    // Titled and closable only: the frame offers neither minimising nor maximising. Closing hands
    // the native window back, so a window shown anew is marked anew.
    supportWindow_->create();
    x11::offerOnlyMoveAndClose(*supportWindow_);
  }
  supportWindow_->show();
  supportWindow_->raise();
  supportWindow_->requestActivate();
}

void AppDelegate::quit() { QGuiApplication::quit(); }

}  // namespace kadenzo::app
