// The floor of the toolkit: a bare Qt Quick window showing one text, started the way the app
// starts (same platform and scene graph), writing the same line when its first frame is drawn.

#include <QGuiApplication>
#include <QQuickView>
#include <cstdio>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  QQuickView view;
  view.setSource(QUrl(QStringLiteral("qrc:/bare/Bare.qml")));
  view.resize(880, 640);
  QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [] {
    static bool reported = false;
    if (reported) return;
    reported = true;
    std::fprintf(stderr, "[bare] info shell: main window drawn\n");
    std::fflush(stderr);
  });
  view.show();
  return QGuiApplication::exec();
}
