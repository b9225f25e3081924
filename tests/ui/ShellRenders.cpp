// Renders of the windows the shell builds around the views.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kadenzo::testing
