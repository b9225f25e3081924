#include "app/AppDelegate.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QScreen>

#include "app/FloatingPanelController.h"
#include "app/QtMainQueue.h"
#include "app/TrayIcon.h"
#include "app/WindowCoordinator.h"
#include "cloud/FeishuTableClient.h"
#include "persistence/SettingsStore.h"
#include "platform/linux/CurlHttpTransport.h"
#include "platform/linux/FileSettingsBackend.h"
#include "platform/linux/LinuxMediaPlatform.h"
#include "platform/linux/LinuxMidiBackend.h"
#include "platform/linux/PulseCaptureFactory.h"
#include "platform/linux/SecretServiceCredentialStore.h"
#include "runtime/Clock.h"
#include "runtime/Log.h"
#include "state/AppState.h"
#include "storage/KeyDatabase.h"
#include "ui/AppStateModel.h"

namespace kadenzo::app {

// The real services behind the state.
class AppServices {
 public:
  AppServices()
      : backend(platform::FileSettingsBackend::defaultFile(), clock),
        settings(backend, credentials),
        database(KeyDatabase::defaultFolder(), clock) {}

  runtime::SystemClock clock;
  platform::FileSettingsBackend backend;
  platform::SecretServiceCredentialStore credentials;
  SettingsStore settings;
  KeyDatabase database;
  CurlHttpTransport transport;
};

AppDelegate::AppDelegate(HotKeyFactory hotKeys)
    : hotKeys_(std::move(hotKeys)),
      engine_(std::make_unique<QQmlEngine>()),
      mainQueue_(std::make_unique<QtMainQueue>()),
      services_(std::make_unique<AppServices>()),
      coordinator_(std::make_shared<WindowCoordinator>(*engine_, services_->settings, *mainQueue_)) {
  FeishuTableClient::Options cloudOptions;
  if (const char* api = std::getenv("KADENZO_FEISHU_API_BASE"); api && *api) cloudOptions.api = api;
  state_ = AppState::create(AppState::Services{
      *mainQueue_, services_->clock, services_->settings, services_->database, makeLinuxMidiBackend(),
      linuxMediaPlatform(*mainQueue_), DetectorFactory::standard(*mainQueue_, services_->clock, pulseCaptureFactory()),
      services_->transport, cloudOptions, coordinator_});
  model_ = std::make_unique<ui::AppStateModel>(*state_, *mainQueue_, services_->clock);
  model_->setShellCommands(this);
}

AppDelegate::~AppDelegate() {
  terminate();
  // Windows go before the model they show, the model before the state.
  aboutDialog_.reset();
  supportWindow_.reset();
  tray_.reset();
  coordinator_.reset();
  model_.reset();
  state_.reset();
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

  if (hotKeys_) {
    const std::weak_ptr<WindowCoordinator> windows = coordinator_;
    hotKey_ = hotKeys_(*mainQueue_, [windows] {
      if (const auto coordinator = windows.lock()) coordinator->toggleFloating();
    });
  }

  state_->bootstrap();
}

void AppDelegate::terminate() {
  if (!launched_ || terminated_) return;
  terminated_ = true;
  if (FloatingPanelController* panel = coordinator_->floatingController()) panel->flushPendingSave();
  hotKey_.reset();
  state_->shutdown();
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
    supportWindow_->show();
    if (const QScreen* screen = supportWindow_->screen()) {
      const QRect visible = screen->availableGeometry();
      supportWindow_->setPosition(visible.center() - QPoint(supportWindow_->width() / 2, supportWindow_->height() / 2));
    }
  }
  supportWindow_->show();
  supportWindow_->raise();
  supportWindow_->requestActivate();
}

void AppDelegate::quit() { QGuiApplication::quit(); }

}  // namespace kadenzo::app
