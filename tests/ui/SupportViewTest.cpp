// The support window's content on the real view: copying a contact value, the copied state on the
// manual clock, the version hint, and closing by the button or Esc.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "support/ViewFixture.h"
#include "ui/items/AppMark.h"
#include "ui/viewmodels/AppInfo.h"

namespace kadenzo::testing {
namespace {

using namespace std::chrono_literals;

// Loads the support view with known values in both cards and drives its timers through the main
// queue's manual clock, so no test waits in real time for the copied state to expire.
class SupportViewTest : public ViewFixture {
 protected:
  void SetUp() override {
    boot();
    ASSERT_TRUE(load(QStringLiteral("SupportView")));
    // The delivered values are settings of the build (empty in test builds); give the cards some.
    need(QStringLiteral("contactCard0"))->setProperty("value", QStringLiteral("kadenzo_help"));
    need(QStringLiteral("contactCard1"))->setProperty("value", QStringLiteral("help@kadenzo.example"));
    settle();
  }

  // The card index completes the object name, so 0 reads contactCard0CopyLabel.
  QString label(int card) const { return text(QStringLiteral("contactCard%1CopyLabel").arg(card)); }
  // Settling after the clock moves lets the view take up whatever the due timers changed before a
  // label is read.
  void advance(std::chrono::milliseconds d) {
    mainQueue.advance(d);
    settle();
  }
};

TEST_F(SupportViewTest, CardsFollowTheBuildsContactsAndVersion) {
  // The contacts are read from the build's information rather than from the cards, whose values
  // the fixture has replaced. Comparing them with the accessors holds whatever the build supplies,
  // including empty strings.
  const QVariantList contacts = ui::AppInfo::supportContacts();
  ASSERT_EQ(contacts.size(), 2);
  EXPECT_EQ(contacts[0].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("微信"));
  EXPECT_EQ(contacts[0].toMap().value(QStringLiteral("value")).toString(), ui::AppInfo::supportWeChatID());
  EXPECT_EQ(contacts[1].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("邮箱"));
  EXPECT_EQ(contacts[1].toMap().value(QStringLiteral("value")).toString(), ui::AppInfo::supportEmail());
  EXPECT_EQ(contacts[1].toMap().value(QStringLiteral("icon")).toString(), QStringLiteral("envelope.fill"));

  // With an empty version the hint check below would pass on the prefix alone.
  ASSERT_FALSE(ui::AppInfo::version().isEmpty());
  EXPECT_EQ(text(QStringLiteral("versionHint")), QStringLiteral("反馈时附上版本号会更快定位：Kadenzo ") + ui::AppInfo::version());
  EXPECT_EQ(window().rootObject()->width(), 420);
}

TEST_F(SupportViewTest, TheHeaderShowsTheApplicationIcon) {
  QQuickItem* icon = need(QStringLiteral("appIcon"));
  ASSERT_EQ(icon->size(), QSizeF(44, 44));
  // The icon's rectangle in scene coordinates is used directly as pixel coordinates in the grabbed
  // image, so the comparison relies on one pixel per unit. Both images are brought to the same
  // format before their pixels are compared.
  const QImage shown = grab()
                           .copy(icon->mapRectToScene(QRectF(0, 0, 44, 44)).toRect())
                           .convertToFormat(QImage::Format_ARGB32);
  const QImage expected = ui::AppMark::icon(44).convertToFormat(QImage::Format_ARGB32);
  // Holds the worst difference in a single colour channel over the fully opaque pixels, so one
  // badly wrong pixel is enough to fail and cannot be averaged away.
  int largest = 0;
  for (int y = 0; y < 44; ++y) {
    for (int x = 0; x < 44; ++x) {
      const QRgb e = expected.pixel(x, y);
      if (qAlpha(e) != 255) continue;  // the window's background shows through there
      const QRgb s = shown.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(s) - qRed(e)), std::abs(qGreen(s) - qGreen(e)),
                          std::abs(qBlue(s) - qBlue(e))});
    }
  }
  // A difference of up to 8 out of 255 per channel is tolerated between the drawn item and the
  // directly rendered icon.
  EXPECT_LE(largest, 8);
}

TEST_F(SupportViewTest, CopyingPutsTheValueOnTheClipboardForOneAndAHalfSeconds) {
  // Different text goes in first, so the later match can only come from the click.
  QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
  EXPECT_EQ(label(0), QStringLiteral("复制"));

  click(QStringLiteral("contactCard0Copy"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kadenzo_help"));
  EXPECT_EQ(label(0), QStringLiteral("已复制"));
  EXPECT_EQ(label(1), QStringLiteral("复制")) << "each card has its own state";

  // The two steps pin the boundary: still copied at 1499 ms, back to normal at exactly 1500 ms.
  advance(1499ms);
  EXPECT_EQ(label(0), QStringLiteral("已复制"));
  advance(1ms);
  EXPECT_EQ(label(0), QStringLiteral("复制"));

  click(QStringLiteral("contactCard1Copy"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("help@kadenzo.example"));
  EXPECT_EQ(label(0), QStringLiteral("复制"));
}

// A second click does not extend the copied state. With clicks at 0 and 1000 ms, the first reset
// is due at 1500 and ends the state for both; the second, due at 2500, finds the label already
// back to normal.
TEST_F(SupportViewTest, TheFirstClicksResetEndsTheCopiedState) {
  click(QStringLiteral("contactCard0Copy"));
  advance(1000ms);
  click(QStringLiteral("contactCard0Copy"));
  EXPECT_EQ(label(0), QStringLiteral("已复制"));
  advance(500ms);
  EXPECT_EQ(label(0), QStringLiteral("复制")) << "1.5 s after the first click";
  advance(1000ms);
  EXPECT_EQ(label(0), QStringLiteral("复制")) << "the second reset changes nothing";
}

TEST_F(SupportViewTest, AContactTheBuildLeftEmptySaysSoAndHasNothingToCopy) {
  // Clearing the value after loading also shows that the card switches over while the view is
  // live.
  need(QStringLiteral("contactCard0"))->setProperty("value", QString());
  settle();
  EXPECT_TRUE(need(QStringLiteral("contactCard0"))->isVisible());
  QQuickItem* notSet = need(QStringLiteral("contactCard0NotSet"));
  ASSERT_TRUE(notSet);
  EXPECT_TRUE(notSet->isVisible());
  EXPECT_EQ(notSet->property("text").toString(), QString::fromUtf8("未设置"));
  EXPECT_FALSE(need(QStringLiteral("contactCard0Value"))->isVisible());
  EXPECT_FALSE(need(QStringLiteral("contactCard0Copy"))->isVisible());
  // A click where the button would be leaves the clipboard alone.
  QGuiApplication::clipboard()->setText(QStringLiteral("private text"));
  click(QStringLiteral("contactCard0Copy"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("private text"));
  // The label is checked as well as the clipboard, since a click could otherwise claim a copy that
  // never happened.
  EXPECT_EQ(label(0), QStringLiteral("复制"));

  // The other card, with its value, is as before.
  EXPECT_FALSE(need(QStringLiteral("contactCard1NotSet"))->isVisible());
  EXPECT_TRUE(need(QStringLiteral("contactCard1Copy"))->isVisible());
}

TEST_F(SupportViewTest, TheCloseButtonAndEscBothAskToClose) {
  // The signal belongs to the view's root object and is looked up by its text signature at run
  // time. The view only emits it, so the same window can go on to serve the Esc check.
  QSignalSpy closes(window().rootObject(), SIGNAL(close()));
  click(QStringLiteral("closeButton"));
  EXPECT_EQ(closes.count(), 1);

  // The key press needs an active window to reach the focused item, unlike the click above.
  window().requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  QTest::keyClick(&window(), Qt::Key_Escape);
  settle();
  // The spy keeps counting, so 2 means that Esc added exactly one request.
  EXPECT_EQ(closes.count(), 2);
}

}  // namespace
}  // namespace kadenzo::testing
