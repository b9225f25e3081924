// Renders of the main window's tabs.

#include <gtest/gtest.h>

#include <QQuickItem>

#include "support/RenderOutput.h"
#include "support/ViewFixture.h"

namespace kadenzo::testing {
namespace {

class MainWindowRender : public ViewFixture {
 protected:
  void showTab(int index) {
    QQuickItem* tabs = need(QStringLiteral("tabs"));
    tabs->setProperty("currentIndex", index);
    settle();
  }
};

TEST_F(MainWindowRender, EachTab) {
  boot();
  ASSERT_TRUE(load(QStringLiteral("MainWindowView"), {}, QSize(880, 600)));
  const char* names[] = {"overview", "cloud", "macro", "mapping", "guide", "settings"};
  for (int i = 0; i < 6; ++i) {
    showTab(i);
    saveImage(renderPath(QStringLiteral("main-tab-%1-%2.png").arg(i + 1).arg(QLatin1String(names[i]))));
  }
}

}  // namespace
}  // namespace kadenzo::testing
