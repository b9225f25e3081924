// Renders of the windows the shell builds around the views.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <memory>

#include "support/RenderOutput.h"
#include "support/ViewFixture.h"

namespace kadenzo::testing {
namespace {

class ShellRender : public ViewFixture {};

TEST_F(ShellRender, MainWindow) {
  boot();
  ASSERT_TRUE(load(QStringLiteral("MainWindowView"), {}, QSize(908, 628)));
  saveImage(renderPath(QStringLiteral("main-window.png")));
}

TEST_F(ShellRender, ApplicationMenu) {
  // The main window with its menu bar and the application menu open (the quit item shows Ctrl+Q).
  boot();
  QQmlEngine engine;
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Kadenzo/MainWindow.qml")));
  std::unique_ptr<QQuickWindow> main(qobject_cast<QQuickWindow*>(
      component.createWithInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&model())}})));
  ASSERT_TRUE(main) << component.errorString().toStdString();
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  QObject* menu = main->findChild<QObject*>(QStringLiteral("applicationMenu"));
  ASSERT_TRUE(menu);
  QMetaObject::invokeMethod(menu, "open");
  ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->property("opened").toBool(); }, 2000));
  main->grabWindow().save(renderPath(QStringLiteral("main-window-application-menu.png")));
}

}  // namespace
}  // namespace kadenzo::testing
