// The key picker: its label, the grid in its popover window, the pick, and how the popover closes.

#include <gtest/gtest.h>

#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "models/SongIdentityNormalizer.h"
#include "support/ViewFixture.h"
#include "ui/items/PopoverWindow.h"

namespace kadenzo::testing {
namespace {

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

class KeyPickerTest : public ViewFixture {
 protected:
  void SetUp() override { boot(); }

  void loadPanel() {
    ASSERT_TRUE(load(QStringLiteral("FloatingView")));
    QTest::mouseMove(&window(), QPoint(-40, -40));
    settle();
  }

  ui::PopoverWindow* popover() const {
    return window().contentItem()->findChild<ui::PopoverWindow*>(QStringLiteral("keyPickerPopover"));
  }
  // The items of the popover's scene, found through the item tree (delegates are not QObject
  // children of the window).
  static void collect(QQuickItem* item, QList<QQuickItem*>& out) {
    out << item;
    for (QQuickItem* child : item->childItems()) collect(child, out);
  }
  QList<QQuickItem*> popoverItems() const {
    QList<QQuickItem*> out;
    collect(popover()->contentItem(), out);
    return out;
  }
  QQuickItem* cell(const QString& name) const {
    for (QQuickItem* item : popoverItems()) {
      if (item->objectName() == QStringLiteral("keyCell ") + name) return item;
    }
    return nullptr;
  }
  QColor colour(QQuickItem* item, const char* property) const {
    return QQmlProperty::read(item, QString::fromLatin1(property)).value<QColor>();
  }

  // Opens the popover with a click on the label and waits until it is on screen.
  void open() {
    ASSERT_FALSE(popover()->isOpen());
    click(QStringLiteral("keyPickerLabel"));
    ASSERT_TRUE(popover()->isOpen());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover()));
    settle();
  }
  void clickCell(const QString& name) {
    QQuickItem* target = cell(name);
    ASSERT_NE(target, nullptr) << name.toStdString();
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(popover(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    settle();
  }
  // The cells drawn as the current key.
  QStringList currentCells() const {
    QStringList out;
    for (QQuickItem* item : popoverItems()) {
      if (item->objectName().startsWith(QStringLiteral("keyCell ")) && item->property("isCurrent").toBool()) {
        out << item->objectName().mid(8);
      }
    }
    return out;
  }
};

TEST_F(KeyPickerTest, BeforeAnyDecisionTheLabelAndTheHighlightAreGray) {
  loadPanel();
  EXPECT_EQ(text("keyPickerText"), QStringLiteral("A Minor"));
  EXPECT_EQ(colour(need("keyPickerText"), "color").rgba(), kGray.rgba());
  EXPECT_EQ(text("keyMenu", "helpText"), QString::fromUtf8("手动更正基调（写入本地 SQLite，最高优先）"));
  open();
  EXPECT_EQ(currentCells(), QStringList{QStringLiteral("A Min")});
  EXPECT_EQ(colour(cell(QStringLiteral("A Min")), "fillColor").rgba(), withAlpha(kGray, 0.22).rgba());
  EXPECT_EQ(colour(cell(QStringLiteral("A Min")), "edgeColor").rgba(), withAlpha(kGray, 0.7).rgba());
  EXPECT_EQ(colour(cell(QStringLiteral("C Maj")), "fillColor").rgba(), withAlpha(Qt::white, 0.06).rgba());

  // The grid: 24 cells, six to a row, each pitch class major then minor.
  const QStringList order = {QStringLiteral("C Maj"), QStringLiteral("C Min"), QString::fromUtf8("C♯ Maj"),
                             QString::fromUtf8("C♯ Min"), QStringLiteral("D Maj"), QStringLiteral("D Min"),
                             QString::fromUtf8("E♭ Maj")};
  for (int i = 0; i < order.size(); ++i) {
    QQuickItem* c = cell(order[i]);
    ASSERT_NE(c, nullptr) << order[i].toStdString();
    EXPECT_EQ(c->x(), (i % 6) * 62.0) << order[i].toStdString();
    EXPECT_EQ(c->y(), (i / 6) * 36.0) << order[i].toStdString();
    EXPECT_EQ(c->width(), 56.0);
    EXPECT_EQ(c->height(), 30.0);
  }
  EXPECT_EQ(cell(QStringLiteral("B Min"))->y(), 3 * 36.0);
}

TEST_F(KeyPickerTest, PickingACellCorrectsTheKeyAndClosesThePopover) {
  play("晴天", "周杰伦");
  loadPanel();
  QSignalSpy picked(need("keyMenu"), SIGNAL(picked()));
  open();
  // The popover hangs below the label, its arrow pointing at the label's centre.
  QQuickItem* label = need("keyPickerLabel");
  const QPointF labelBottom = label->mapToGlobal(QPointF(label->width() / 2, label->height()));
  EXPECT_EQ(popover()->y(), qRound(labelBottom.y()));
  EXPECT_FALSE(popover()->opensUpward());
  EXPECT_NEAR(popover()->x() + popover()->arrowX(), labelBottom.x(), 1.0);
  EXPECT_EQ(popover()->width(), 408);

  mainQueue.advance(std::chrono::milliseconds(200));
  takeSent();
  clickCell(QStringLiteral("E Min"));
  EXPECT_EQ(*state->currentKey, (KeySignature{PitchClass::E, KeyMode::minor}));
  EXPECT_EQ(*state->keySource, KeySource::manual);
  EXPECT_TRUE(db.manual(SongIdentityNormalizer::key("晴天", "周杰伦")).has_value());
  EXPECT_FALSE(popover()->isOpen());
  EXPECT_FALSE(popover()->isVisible());
  EXPECT_EQ(picked.count(), 1);
  // E minor's Root leaves on the MIDI source (the Scale of A minor stays).
  mainQueue.runPending();
  const auto sent = takeSentWithRepeats();
  EXPECT_NE(std::find(sent.begin(), sent.end(), Cc{1, 20, state->rootValue(PitchClass::E)}), sent.end());

  settle();
  EXPECT_EQ(text("keyPickerText"), QStringLiteral("E Minor"));
  EXPECT_EQ(colour(need("keyPickerText"), "color").rgba(), kManual.rgba());
  open();
  EXPECT_EQ(currentCells(), QStringList{QStringLiteral("E Min")});
  EXPECT_EQ(colour(cell(QStringLiteral("E Min")), "fillColor").rgba(), withAlpha(kManual, 0.22).rgba());
  EXPECT_EQ(colour(cell(QStringLiteral("E Min")), "edgeColor").rgba(), withAlpha(kManual, 0.7).rgba());

  // Picking the highlighted cell runs the whole correction again.
  state->lastMessage = std::nullopt;
  state->keySource = KeySource::ai;
  clickCell(QStringLiteral("E Min"));
  EXPECT_EQ(*state->keySource, KeySource::manual);
  EXPECT_EQ(picked.count(), 2);
}

TEST_F(KeyPickerTest, WithoutASongTheKeyStillChangesAndTheStateWarns) {
  loadPanel();
  open();
  clickCell(QString::fromUtf8("F♯ Maj"));
  EXPECT_EQ(*state->currentKey, (KeySignature{PitchClass::FSharp, KeyMode::major}));
  EXPECT_EQ(*state->keySource, KeySource::manual);
  ASSERT_TRUE(state->lastMessage->has_value());
  EXPECT_EQ(**state->lastMessage, "当前未识别到歌曲信息，本次更正只对本次播放生效（不会写入本地库）");
  EXPECT_EQ(*state->manualCount, 0);
  settle();
  EXPECT_EQ(text("keyPickerText"), QString::fromUtf8("F♯ Major"));
}

TEST_F(KeyPickerTest, ThePopoverClosesWithoutAPick) {
  loadPanel();
  const KeySignature before = *state->currentKey;

  // A second click on the label.
  open();
  click(QStringLiteral("keyPickerLabel"));
  EXPECT_FALSE(popover()->isOpen());

  // Esc, in the popover or in the window it belongs to.
  open();
  QTest::keyClick(popover(), Qt::Key_Escape);
  EXPECT_FALSE(popover()->isOpen());
  open();
  QTest::keyClick(&window(), Qt::Key_Escape);
  EXPECT_FALSE(popover()->isOpen());

  // A click elsewhere closes it and does nothing else.
  open();
  click(QStringLiteral("hideButton"));
  EXPECT_FALSE(popover()->isOpen());
  EXPECT_TRUE(shell.calls.empty());

  // The window it belongs to going away.
  open();
  window().hide();
  settle();
  EXPECT_FALSE(popover()->isOpen());

  EXPECT_EQ(*state->currentKey, before);
  EXPECT_FALSE(*state->keySource);
}

// Keys that reach the popover itself (on the desktop it holds the keyboard while it is open,
// whichever application has the focus): opened by a click it highlights nothing; the first arrow
// already moves from the current key, the next ones move along the grid, Return picks.
TEST_F(KeyPickerTest, TheKeyboardPicksInAPopoverOpenedByAClick) {
  play("晴天", "周杰伦");
  loadPanel();
  QSignalSpy picked(need("keyMenu"), SIGNAL(picked()));
  const auto highlighted = [&] {
    QStringList out;
    for (QQuickItem* item : popoverItems()) {
      if (item->objectName().startsWith(QStringLiteral("keyCell ")) && item->property("isHighlighted").toBool()) {
        out << item->objectName().mid(8);
      }
    }
    return out.join(u',').toStdString();
  };
  open();
  EXPECT_EQ(highlighted(), "");
  const struct {
    Qt::Key key;
    const char* to;
  } moves[] = {{Qt::Key_Up, "F♯ Min"}, {Qt::Key_Right, "G Maj"}, {Qt::Key_Up, "E Maj"}, {Qt::Key_Left, "E♭ Min"}};
  for (const auto& m : moves) {
    SCOPED_TRACE(m.to);
    QTest::keyClick(popover(), m.key);
    settle();
    EXPECT_EQ(highlighted(), m.to);
  }
  QTest::keyClick(popover(), Qt::Key_Return);
  settle();
  EXPECT_FALSE(popover()->isOpen());
  EXPECT_EQ(*state->currentKey, (KeySignature{PitchClass::DSharp, KeyMode::minor}));
  EXPECT_EQ(*state->keySource, KeySource::manual);
  EXPECT_TRUE(db.manual(SongIdentityNormalizer::key("晴天", "周杰伦")).has_value());
  EXPECT_EQ(picked.count(), 1);
}

TEST_F(KeyPickerTest, TheLabelShrinksBeforeItIsCutAndTheChevronHasAFloor) {
  struct Case {
    int fontSize;
    int chevron;
  } cases[] = {{27, 11}, {34, 14}, {20, 9}, {10, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fontSize);
    ASSERT_TRUE(load(QStringLiteral("KeyPickerButton"), {{QStringLiteral("fontSize"), c.fontSize}}));
    EXPECT_EQ(need("keyPickerChevron")->property("font").value<QFont>().pixelSize(), c.chevron);
  }

  state->currentKey = KeySignature{PitchClass::CSharp, KeyMode::minor};
  ASSERT_TRUE(load(QStringLiteral("KeyPickerButton"), {{QStringLiteral("fontSize"), 34}}));
  QQuickItem* label = need("keyPickerText");
  const double natural = label->property("contentWidth").toDouble();
  const double naturalHeight = label->property("contentHeight").toDouble();

  // Somewhat narrower: the text shrinks and still shows whole.
  window().rootObject()->setWidth(natural * 0.75 + 5 + need("keyPickerChevron")->width());
  settle();
  EXPECT_LT(label->property("contentHeight").toDouble(), naturalHeight);
  EXPECT_FALSE(label->property("truncated").toBool());
  EXPECT_EQ(label->property("lineCount").toInt(), 1);

  // Far too narrow: at 60 % it is cut, on one line.
  window().rootObject()->setWidth(natural * 0.3);
  settle();
  EXPECT_TRUE(label->property("truncated").toBool());
  EXPECT_EQ(label->property("lineCount").toInt(), 1);
}

TEST(PopoverPlacementTest, BelowTheAnchorWithinTheScreen) {
  using P = ui::PopoverWindow;
  const QRectF screen(0, 0, 1280, 800);
  const QSizeF size(408, 212);
  struct Case {
    const char* name;
    QRectF anchor;
    QPointF topLeft;
    bool upward;
    double arrowX;
  } cases[] = {
      {"centred below", {500, 100, 140, 40}, {366, 140}, false, 204},
      // Near the left edge the body stays on screen and the arrow moves to the anchor.
      {"left edge", {10, 100, 100, 40}, {4, 140}, false, 56},
      // Near the right edge likewise; the arrow keeps clear of the rounded corner.
      {"right edge", {1250, 100, 30, 40}, {868, 140}, false, 408 - 19},
      // No room below: above the anchor, arrow on the bottom edge.
      {"bottom of screen", {500, 700, 140, 40}, {366, 488}, true, 204},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const P::Placement p = P::place(c.anchor, size, screen);
    EXPECT_EQ(p.topLeft, c.topLeft);
    EXPECT_EQ(p.upward, c.upward);
    EXPECT_DOUBLE_EQ(p.arrowX, c.arrowX);
  }
}

}  // namespace
}  // namespace kadenzo::testing
