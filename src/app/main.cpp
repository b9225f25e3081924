// The program's entry point: checks for a desktop session, creates the application object and the
// application delegate, launches, runs the event loop, and terminates through the delegate.

#include <xcb/xcb.h>

#include <QApplication>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>
#include <cstdlib>

#include "app/AppDelegate.h"
#include "ui/DesktopLook.h"
#include "app/TerminationSignals.h"
#include "ui/AppInfo.h"
#include "ui/AppMark.h"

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

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kadenzo"));
  QApplication::setApplicationVersion(kadenzo::ui::AppInfo::version());
  QApplication::setQuitOnLastWindowClosed(false);
  // Docks and task bars match the windows to the installed desktop entry (by the window class,
  // "Kadenzo" from the application name, and on Wayland by this name) and show this icon.
  QGuiApplication::setDesktopFileName(QStringLiteral(KADENZO_DESKTOP_ID));
  QApplication::setWindowIcon(kadenzo::ui::AppMark::iconSet());
  kadenzo::ui::applyDesktopLook(app);

  kadenzo::app::AppDelegate delegate;
  kadenzo::app::TerminationSignals termination;
  QObject::connect(&termination, &kadenzo::app::TerminationSignals::terminationRequested, &app, &QApplication::quit);

  delegate.launch();
  const int status = QApplication::exec();
  delegate.terminate();
  return status;
}
