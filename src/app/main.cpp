// The program's entry point: checks for a desktop session, creates the application object, claims
// the user's profile (a second copy shows the running copy's main window and ends), creates the
// application delegate, launches, runs the event loop, and terminates through the delegate.

#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/AppComposition.h"
#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "app/WindowCoordinator.h"
#include "app/X11Desktop.h"
#include "platform/linux/InstanceLock.h"
#include "ui/items/AppMark.h"
#include "ui/items/DesktopLook.h"
#include "ui/items/PopoverWindow.h"
#include "ui/items/SymbolIcons.h"
#include "ui/viewmodels/AppInfo.h"

Q_IMPORT_QML_PLUGIN(KadenzoPlugin)

namespace {

// True when a platform was chosen explicitly or an X display (X11 or XWayland) answers.
bool desktopSessionAvailable() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen);
  const bool ok = connection && xcb_connection_has_error(connection) == 0;
  if (connection) xcb_disconnect(connection);
  return ok;
}

// A second start is the user asking for the main window: it is shown, and the window manager is
// asked to activate it as for a direct user action once it is on screen.
void showForSecondStart(kadenzo::app::AppDelegate& delegate) {
  const bool wasExposed = delegate.windows().mainWindow() && delegate.windows().mainWindow()->isExposed();
  delegate.openMainWindow();
  QQuickWindow* main = delegate.windows().mainWindow();
  if (!main) return;
  if (wasExposed) {
    kadenzo::app::x11::activateForUser(*main);
    return;
  }
  auto once = std::make_shared<QMetaObject::Connection>();
  *once = QObject::connect(
      main, &QQuickWindow::frameSwapped, main,
      [main, once] {
        QObject::disconnect(*once);
        kadenzo::app::x11::activateForUser(*main);
      },
      Qt::QueuedConnection);
}

}  // namespace

int main(int argc, char** argv) {
  if (!desktopSessionAvailable()) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr,
                 "Kadenzo 需要桌面会话（X11 或 XWayland）才能显示窗口：无法连接到显示 %s。\n"
                 "Kadenzo needs a desktop session (X11 or XWayland): cannot connect to display %s.\n",
                 display && *display ? display : "（未设置 DISPLAY）", display && *display ? display : "(DISPLAY not set)");
    return 1;
  }
  // Windows, the global hot key and window titles all speak X11 (XWayland under Wayland).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  // The software scene graph starts fastest, needs no GPU and draws these views well.
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  // Its frames are mostly a few points wide: an animated ring, a changed text. Through shared
  // memory, each frame that overlaps the one before waits first for a round trip to the X server,
  // which might still be reading the old pixels; sent over the connection it waits for nothing.
  // A whole-window frame (a resize, a new page) then costs one copy more.
  if (qgetenv("QT_QUICK_BACKEND") == "software" && qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM")) {
    qputenv("QT_XCB_NO_MITSHM", "1");
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kadenzo"));
  QApplication::setApplicationVersion(kadenzo::ui::AppInfo::version());
  QApplication::setQuitOnLastWindowClosed(false);
  // Docks and task bars match the windows to the installed desktop entry (by the window class,
  // "Kadenzo" from the application name, and on Wayland by this name) and show this icon.
  QGuiApplication::setDesktopFileName(QStringLiteral(KADENZO_DESKTOP_ID));
  QApplication::setWindowIcon(kadenzo::ui::AppMark::iconSet());

  // One copy per profile: a second start brings the running copy's main window to the front.
  kadenzo::app::SingleInstance instance(kadenzo::platform::userRuntimeDirectory(),
                                        kadenzo::app::AppComposition::defaultConfigFolder());
  if (instance.role() == kadenzo::app::SingleInstance::Role::secondary) {
    const bool shown = instance.askRunningCopyToShow(std::chrono::seconds(10));
    std::fputs(shown ? "Kadenzo 已在运行：已显示正在运行的控制台。\n"
                     : "Kadenzo 已在运行，但它没有应答：请先退出正在运行的 Kadenzo。\n",
               stderr);
    return shown ? 0 : 1;
  }

  kadenzo::ui::applyDesktopLook(app);
  // The icon font installed with the program (absent from a build folder, where the font package's
  // copy serves).
  kadenzo::ui::SymbolIcons::addFontFile(
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(KADENZO_SYMBOL_FONT_FROM_BINARY)));
  // A press that closes a popover is the popover's (its grab holds the pointer); on another
  // application's window it still brings that window to the front, as the click would otherwise.
  kadenzo::ui::PopoverWindow::setOnPressOutside(
      [](unsigned long timestamp) { kadenzo::app::x11::activateOtherApplicationUnderPointer(timestamp); });
  kadenzo::app::AppDelegate delegate;
  QObject::connect(&instance, &kadenzo::app::SingleInstance::showRequested, &delegate,
                   [&delegate] { showForSecondStart(delegate); });
  kadenzo::app::TerminationSignals termination;
  QObject::connect(&termination, &kadenzo::app::TerminationSignals::terminationRequested, &app, &QApplication::quit);

  delegate.launch();
  const int status = QApplication::exec();
  delegate.terminate();
  return status;
}
