// The main window's tab view: tabs, minimum size and pages that keep their state.

#include <gtest/gtest.h>

#include <QQuickItem>

#include "MainWindowFixture.h"
#include "decision/KeyStabilizer.h"
#include "models/KeySignature.h"
#include "models/Records.h"
#include "models/SongIdentity.h"
#include "ui/items/SymbolIcons.h"

namespace kadenzo::testing {
namespace {

class MainWindowViewTest : public MainWindowFixture {};

TEST_F(MainWindowViewTest, SixTabsInOrderWithTheFirstShown) {
  boot();
  ASSERT_TRUE(loadMainWindow(QSize(1000, 700)));
  const char* expected[][2] = {{"概览", "waveform.and.magnifyingglass"}, {"云端库", "cloud"},
                               {"宏控制", "dial.min"},                   {"MIDI 映射", "slider.horizontal.3"},
                               {"指南", "book"},                         {"设置", "gearshape"}};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(text(QStringLiteral("tab%1").arg(i)), QString::fromUtf8(expected[i][0]));
    const QString glyph = ui::SymbolIcons::glyph(QString::fromLatin1(expected[i][1]));
    EXPECT_FALSE(glyph.isEmpty());
    EXPECT_EQ(text(QStringLiteral("tabSymbol%1").arg(i)), glyph);
  }
  EXPECT_EQ(number(QStringLiteral("pages"), "currentIndex"), 0);
  EXPECT_TRUE(shown(QStringLiteral("overviewTab")));
  EXPECT_FALSE(shown(QStringLiteral("macroControlView")));
  showTab(2);
  EXPECT_TRUE(shown(QStringLiteral("macroControlView")));
  EXPECT_FALSE(shown(QStringLiteral("overviewTab")));
}

// Key names with a flat or a sharp in every place that shows one: the sign is as narrow as a
// Latin letter, so "A♭ Minor" reads as one name.
TEST_F(MainWindowViewTest, KeyNamesKeepTheirSignsNarrowOnEveryPageAndOnThePanel) {
  boot();
  const KeySignature aFlatMinor{PitchClass::GSharp, KeyMode::minor};
  db.upsertCloud({CloudSong{"rec1", "夜航", "周南", aFlatMinor, "1714996800000", "夜航周南"}});
  db.saveAuto(SongIdentity{"路灯下", "梁小满", std::nullopt, std::nullopt}, KeySignature{PitchClass::CSharp, KeyMode::major});
  play("夜航", "周南");
  state->manuallyCorrect(aFlatMinor);
  mainQueue.runPending();
  state->adjustRoot(PitchClass::ASharp, 1);
  KeyStabilizer::Snapshot snapshot;
  snapshot.dominantKey = aFlatMinor;
  snapshot.pendingKey = KeySignature{PitchClass::DSharp, KeyMode::major};
  snapshot.distribution = {{aFlatMinor, 0.7}, {{PitchClass::FSharp, KeyMode::major}, 0.3}};
  state->stabilizerSnapshot = snapshot;
  ASSERT_TRUE(loadMainWindow());
  for (int tab : {0, 1, 2, 4, 5}) {
    SCOPED_TRACE(tab);
    showTab(tab);
    if (tab == 5) click(QStringLiteral("tuningDisclosureHeader"));
    const AccidentalTexts texts = textsWithAccidentals();
    EXPECT_FALSE(texts.all.isEmpty());
    EXPECT_EQ(texts.wide.join(u'\n').toStdString(), "");
  }

  // The panel's decision line shows the decision log while no source is set.
  state->keySource = std::nullopt;
  state->decisionLog = std::string("③ AI 锁定：A♭ Minor（占比 70%）");
  ASSERT_TRUE(load(QStringLiteral("FloatingView")));
  const AccidentalTexts panel = textsWithAccidentals();
  EXPECT_TRUE(panel.all.filter(QStringLiteral("AI 锁定")).size() == 1) << panel.all.join(u'\n').toStdString();
  EXPECT_EQ(panel.wide.join(u'\n').toStdString(), "");
}

TEST_F(MainWindowViewTest, ContentKeepsItsMinimumSizeAndScrollsInASmallerWindow) {
  boot();
  ASSERT_TRUE(loadMainWindow(QSize(720, 520)));
  // The page as wide as in a window 880 points wide: 160 more than it shows, and room for the bar.
  EXPECT_EQ(number(QStringLiteral("mainWindowScroller"), "contentWidth") - number(QStringLiteral("mainWindowScroller"), "width"),
            880 - 720 + 14);
  EXPECT_TRUE(shown(QStringLiteral("mainWindowVerticalBar")));
  EXPECT_TRUE(shown(QStringLiteral("mainWindowHorizontalBar")));
  // 14 points of padding above the tab row.
  EXPECT_EQ(need(QStringLiteral("tabs"))->mapToScene(QPointF(0, 0)).y(), 14);

  // The wheel (outside the pages' own scroll views) scrolls the page down to the end of its 600
  // points (with the tabs), and the bar's room, and no further.
  const QPoint inside(5, 200);  // in the padding beside the tab view
  for (int i = 0; i < 10; ++i) {
    QWheelEvent wheel(inside, window().mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window(), &wheel);
  }
  settle();
  EXPECT_EQ(number(QStringLiteral("mainWindowScroller"), "contentY"), 600 - 520 + 14);

  window().resize(1000, 700);
  settle();
  EXPECT_EQ(number(QStringLiteral("mainWindowScroller"), "contentWidth"), number(QStringLiteral("mainWindowScroller"), "width"));
  EXPECT_FALSE(shown(QStringLiteral("mainWindowVerticalBar")));
  EXPECT_FALSE(shown(QStringLiteral("mainWindowHorizontalBar")));
}

// The tab row stays where it is, whole, at every window size and however the page scrolls; the
// guide, which has no controls that need room, wraps to the window's width instead of scrolling
// sideways.
TEST_F(MainWindowViewTest, TheSixTabsStayInViewAtEverySizeAndTheGuideWrapsToTheWidth) {
  boot();
  ASSERT_TRUE(loadMainWindow(QSize(880, 640)));
  for (const QSize size : {QSize(480, 360), QSize(632, 552), QSize(720, 520), QSize(880, 640)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    window().resize(size);
    settle();
    for (int tab : {0, 4}) {
      showTab(tab);
      QQuickItem* scroller = need(QStringLiteral("mainWindowScroller"));
      scroller->setProperty("contentY", number(QStringLiteral("mainWindowScroller"), "contentHeight"));
      scroller->setProperty("contentX", number(QStringLiteral("mainWindowScroller"), "contentWidth"));
      settle();
      for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("tab " + std::to_string(i) + " with page " + std::to_string(tab));
        const QQuickItem* button = need(QStringLiteral("tab%1").arg(i));
        ASSERT_TRUE(button);
        const QRectF onScreen(button->mapToScene(QPointF(0, 0)), button->size());
        EXPECT_TRUE(QRectF(0, 0, size.width(), size.height()).contains(onScreen))
            << onScreen.x() << "," << onScreen.y() << " " << onScreen.width() << "x" << onScreen.height();
        EXPECT_EQ(onScreen.y(), 14);
      }
    }
    // The guide page is as wide as the window, its steps wrapped inside it.
    EXPECT_EQ(number(QStringLiteral("mainWindowScroller"), "contentWidth"), number(QStringLiteral("mainWindowScroller"), "width"));
    EXPECT_FALSE(shown(QStringLiteral("mainWindowHorizontalBar")));
    for (int step = 0; step < 7; ++step) {
      const QQuickItem* text = need(QStringLiteral("guideStep%1").arg(step));
      ASSERT_TRUE(text);
      EXPECT_LE(text->mapToScene(QPointF(text->width(), 0)).x(), size.width()) << "step " << step + 1;
    }
  }
}

TEST_F(MainWindowViewTest, PagesKeepTheirStateAcrossTabSwitches) {
  boot();
  ASSERT_TRUE(loadMainWindow(QSize(880, 600)));
  showTab(4);
  QQuickItem* guideScroll = need(QStringLiteral("guideScroll"));
  auto* flickable = guideScroll->property("contentItem").value<QQuickItem*>();
  ASSERT_TRUE(flickable);
  flickable->setProperty("contentY", 120);
  showTab(0);
  showTab(4);
  EXPECT_EQ(flickable->property("contentY").toDouble(), 120);
}

}  // namespace
}  // namespace kadenzo::testing
