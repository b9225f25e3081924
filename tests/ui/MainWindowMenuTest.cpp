// The main window's menu bar: the application menu and the window menu with their commands.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <memory>

#include "support/ViewFixture.h"

namespace kadenzo::testing {
namespace {

// Builds the main window from its QML around the fixture's app state and checks that its menu
// commands, its keyboard handling and the about panel work. The window held here is separate from
// the one that load() fills and window() returns, so a test can use both at once. Commands are
// checked through the shell's recorded calls: a test clears shell.calls, sends a trigger or a key,
// then compares the whole list. The engine is declared before the window so that the window is
// destroyed first, while its QML engine still exists.
class MainWindowMenuTest : public ViewFixture {
 protected:
  // The state goes in as an initial property, so it is set before the window's bindings first run.
  // A QML error, or a root that is not a QQuickWindow, leaves window_ null; the fatal assertion
  // then keeps the test body from running.
  void SetUp() override {
    boot();
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Kadenzo/MainWindow.qml")));
    window_.reset(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{"appState", QVariant::fromValue(&model())}})));
    ASSERT_TRUE(window_) << component.errorString().toStdString();
  }
  // Looks up a descendant by its objectName, at any depth. A miss records a failure but still
  // returns null, so callers must check the result before using it.
  QObject* action(const char* name) const {
    QObject* found = window_->findChild<QObject*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
  }

  QQmlEngine engine_;
  std::unique_ptr<QQuickWindow> window_;
};

TEST_F(MainWindowMenuTest, TheTwoMenusHoldTheirCommandsInOrder) {
  struct Row {
    const char* action;
    const char* text;
    const char* call;
  } rows[] = {
      {"aboutAction", "关于 Kadenzo", "showAboutPanel"},
      {"supportAction", "联系支持…", "showSupport"},
      {"quitAction", "退出 Kadenzo", "quit"},
      {"toggleFloatingAction", "显示 / 隐藏悬浮窗  Super+Alt+K", "toggleFloating"},
      {"openMainWindowAction", "打开控制台", "openMainWindow"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.action);
    QObject* a = action(row.action);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->property("text").toString(), QString::fromUtf8(row.text));
    // Cleared for each row, so the comparison below proves exactly one shell call, with nothing
    // carried over from the row before.
    shell.calls.clear();
    // Invoked by name directly on the action, so neither an open menu nor a visible window is
    // needed.
    QMetaObject::invokeMethod(a, "trigger");
    EXPECT_EQ(shell.calls, std::vector<std::string>{row.call});
  }
  EXPECT_EQ(window_->findChild<QObject*>("applicationMenu")->property("title").toString(), QStringLiteral("Kadenzo"));
  EXPECT_EQ(window_->findChild<QObject*>("windowMenu")->property("title").toString(), QString::fromUtf8("窗口"));
  // The quit item shows its shortcut.
  QObject* shortcut = action("quitItemShortcut");
  ASSERT_TRUE(shortcut);
  EXPECT_EQ(shortcut->property("text").toString(), QStringLiteral("Ctrl+Q"));
}

TEST_F(MainWindowMenuTest, CtrlQQuitsFromAnotherWindowOfTheApplication) {
  // The support window is in front; the main window is not even shown.
  ASSERT_TRUE(load(QStringLiteral("SupportView")));
  window().show();
  window().requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  shell.calls.clear();
  // The key goes to the support window alone, so the expected call shows that the shortcut does
  // not depend on the main window having focus.
  QTest::keyClick(&window(), Qt::Key_Q, Qt::ControlModifier);
  settle();
  EXPECT_EQ(shell.calls, std::vector<std::string>{"quit"});
}

// F10 opens the first menu with its first command highlighted, as elsewhere on the desktop; Down,
// Left and Right reach every other command, Return runs the highlighted one, Esc closes the menu.
TEST_F(MainWindowMenuTest, F10OpensTheMenusToTheKeyboard) {
  window_->show();
  window_->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QObject* applicationMenu = window_->findChild<QObject*>("applicationMenu");
  QObject* windowMenu = window_->findChild<QObject*>("windowMenu");
  // Settles after each key, because the next one must find the menu already opened, switched or
  // closed by the last.
  const auto type = [&](std::initializer_list<Qt::Key> keys) {
    for (const Qt::Key key : keys) {
      QTest::keyClick(window_.get(), key);
      settle();
    }
  };
  const auto opened = [&](QObject* menu) { return menu->property("opened").toBool(); };
  // The last row goes to the window menu and back: Left must land on the first command again, so
  // that one Down reaches showSupport.
  const struct {
    std::initializer_list<Qt::Key> keys;
    const char* call;
  } ways[] = {
      {{Qt::Key_F10, Qt::Key_Return}, "showAboutPanel"},
      {{Qt::Key_F10, Qt::Key_Down, Qt::Key_Return}, "showSupport"},
      {{Qt::Key_F10, Qt::Key_Right, Qt::Key_Return}, "toggleFloating"},
      {{Qt::Key_F10, Qt::Key_Right, Qt::Key_Down, Qt::Key_Return}, "openMainWindow"},
      {{Qt::Key_F10, Qt::Key_Right, Qt::Key_Left, Qt::Key_Down, Qt::Key_Return}, "showSupport"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.call);
    shell.calls.clear();
    type(way.keys);
    EXPECT_EQ(shell.calls, std::vector<std::string>{way.call});
    // Both menus must be closed again, which also gives the next row's F10 the same starting
    // point.
    EXPECT_FALSE(opened(applicationMenu));
    EXPECT_FALSE(opened(windowMenu));
  }

  shell.calls.clear();
  type({Qt::Key_F10});
  EXPECT_TRUE(opened(applicationMenu));
  type({Qt::Key_Escape});
  EXPECT_FALSE(opened(applicationMenu));
  EXPECT_TRUE(shell.calls.empty());
}

// The about panel closes with Esc and with Ctrl+W, and can be shown again.
TEST_F(MainWindowMenuTest, TheAboutPanelClosesWithEscAndCtrlW) {
  QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Kadenzo/AboutDialog.qml")));
  std::unique_ptr<QQuickWindow> about(qobject_cast<QQuickWindow*>(component.create()));
  ASSERT_TRUE(about) << component.errorString().toStdString();
  // The same panel object serves both passes, so closing must only hide it. The key follows from
  // the modifier: none means Esc, Ctrl means W.
  for (const auto modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
    const Qt::Key key = modifiers == Qt::NoModifier ? Qt::Key_Escape : Qt::Key_W;
    SCOPED_TRACE(key);
    about->show();
    about->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(about.get()));
    QTest::keyClick(about.get(), key, modifiers);
    settle();
    EXPECT_FALSE(about->isVisible());
  }
}

}  // namespace
}  // namespace kadenzo::testing
