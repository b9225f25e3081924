// main() of the Qt test programs: one application object for the whole run, on the offscreen
// platform with the software scene graph unless the environment asks for another, with the look
// of the real application.

#include <gtest/gtest.h>

#include <QApplication>
#include <QtQml/QQmlExtensionPlugin>

#include "ui/items/DesktopLook.h"

Q_IMPORT_QML_PLUGIN(KadenzoPlugin)

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  kadenzo::ui::applyDesktopLook(app);
  return RUN_ALL_TESTS();
}
