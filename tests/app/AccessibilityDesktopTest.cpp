// The application as a screen reader meets it: its views read over AT-SPI on the accessibility bus.

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/AccessibilityBus.h"
#include "support/AppSession.h"
#include "support/DBusSession.h"
#include "support/EndTest.h"
#include "support/TempDir.h"

namespace kadenzo::testing {
namespace {

using namespace std::chrono_literals;
using Node = AccessibilityBus::Node;

constexpr std::uint32_t kChecked = 4;

class AccessibilityDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    AppSession::Options options;
    session_ = AppSession::start(options, &error);
    if (!session_) endTest("the session did not start: " + error);
    folder_ = std::make_unique<TempDir>("kadenzo-a11y");
    a11y_ = AccessibilityBus::start(session_->bus()->address(), folder_->path(), &error);
    if (!a11y_) endTest("the accessibility bus did not start: " + error);
    if (!session_->launch(&error)) endTest("the app did not launch: " + error);
  }
  void TearDown() override {
    if (session_) session_->quit();
    a11y_.reset();
  }

  // The application's showing objects, once its main window and the panel are there.
  std::vector<Node> tree() { return a11y_->showingTree(QStringLiteral("Kadenzo")); }
  static const Node* find(const std::vector<Node>& nodes, const QString& role, const QString& name) {
    for (const Node& node : nodes) {
      if (node.role == role && node.name == name) return &node;
    }
    return nullptr;
  }
  // What a screen reader would meet without a word to say: a showing object that Tab or the pointer
  // reaches with an empty name. (A text the views do not expose is not in the tree at all: the
  // pages' texts are looked for by name.)
  static std::string silent(const std::vector<Node>& nodes) {
    std::ostringstream out;
    for (const Node& node : nodes) {
      if (!node.has(Node::kShowing) || !node.name.trimmed().isEmpty()) continue;
      // A scroll bar is told by its role and position.
      if (node.role == QStringLiteral("scroll bar")) continue;
      if (node.has(Node::kFocusable)) {
        out << node.trail << "\n";
      }
    }
    return out.str();
  }

  std::unique_ptr<AppSession> session_;
  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<AccessibilityBus> a11y_;
};

TEST_F(AccessibilityDesktopTest, EveryControlAndTextOnTheSixPagesAndThePanelHasANameAndTheKeyIsAButton) {
  const auto panel = session_->findWindow(AppSession::kPanelTitle);
  ASSERT_TRUE(panel && session_->waitViewable(*panel));
  std::vector<Node> nodes;
  ASSERT_TRUE(waitUntil(
      [&] {
        nodes = tree();
        return find(nodes, QStringLiteral("page tab"), QStringLiteral("设置")) != nullptr;
      },
      15s))
      << "the app's tree has no tabs; " << nodes.size() << " objects\n"
      << session_->appLog();

  // The key, on the overview as on the panel, is a button named by the key it shows (the default).
  const auto keyButtonIn = [&](const QString& window) {
    return std::any_of(nodes.begin(), nodes.end(), [&](const Node& node) {
      return node.role == QStringLiteral("push button") && node.name == QStringLiteral("A Minor") &&
             node.trail.find(window.toStdString()) != std::string::npos;
    });
  };
  EXPECT_TRUE(keyButtonIn(QString::fromUtf8(AppSession::kMainWindowTitle)));
  EXPECT_TRUE(keyButtonIn(QString::fromUtf8(AppSession::kPanelTitle)));

  // Each page (the panel beside it) with a text of its own that it must expose.
  const struct {
    QString tab;
    QString text;
  } pages[] = {
      {QStringLiteral("概览"), QStringLiteral("当前基调")},
      {QStringLiteral("云端库"), QStringLiteral("云端曲库")},
      {QStringLiteral("宏控制"), QStringLiteral("宏控制输出")},
      {QStringLiteral("MIDI 映射"), QStringLiteral("MIDI 输出映射")},
      {QStringLiteral("指南"), QStringLiteral("按下面 7 步配一次，之后换歌自动跟随。")},
      {QStringLiteral("设置"), QStringLiteral("设置")},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.tab.toStdString());
    const Node* tabNode = find(nodes, QStringLiteral("page tab"), page.tab);
    ASSERT_NE(tabNode, nullptr);
    if (!tabNode->has(kChecked)) {
      ASSERT_TRUE(a11y_->doAction(*tabNode, QStringLiteral("press")));
    }
    ASSERT_TRUE(waitUntil(
        [&] {
          nodes = tree();
          return find(nodes, QStringLiteral("label"), page.text) != nullptr;
        },
        5s))
        << "the page does not expose \"" << page.text.toStdString() << "\"";
    EXPECT_EQ(silent(nodes), "");
  }

  // The panel with the pointer over it: its expanded part.
  const QRect compact = session_->geometry(*panel);
  session_->xdotool({"mousemove", std::to_string(compact.center().x()), std::to_string(compact.y() + 20)});
  const auto inWindow = [](const Node& node, const char* title) {
    return node.trail.find(title) != std::string::npos && node.has(Node::kShowing);
  };
  ASSERT_TRUE(waitUntil(
      [&] {
        nodes = tree();
        return std::any_of(nodes.begin(), nodes.end(), [&](const Node& node) {
          return node.role == QStringLiteral("slider") && inWindow(node, AppSession::kPanelTitle);
        });
      },
      5s))
      << "the panel's expanded part does not show";
  EXPECT_EQ(silent(nodes), "");
}

}  // namespace
}  // namespace kadenzo::testing
