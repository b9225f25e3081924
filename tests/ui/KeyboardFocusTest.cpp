// The keyboard in the main window: every control that Tab reaches shows the focus mark, a click
// gives the focus without it, and Ctrl+Tab / Ctrl+Shift+Tab / Ctrl+Page Down / Ctrl+Page Up switch
// tabs round the six. What the keys do to the focused control: sliders step, Return and keypad
// Enter press buttons, arrows move along the tab bar and the detection-mode picker, and the
// overview's key opens the key picker, in which the arrows, Return and Esc work.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>

#include "MainWindowFixture.h"
#include "models/KeySignature.h"
#include "models/SongIdentity.h"
#include "support/FocusMarkPixels.h"
#include "ui/OfflineNetworkAccess.h"
#include "ui/items/PopoverWindow.h"

namespace kadenzo::testing {
namespace {

class KeyboardFocusTest : public MainWindowFixture {
 protected:
  // A state whose pages show every kind of control: a song with a correction (a row with its delete
  // button in the library), a key found by analysis (so the cache can be emptied), log lines and a
  // decided key.
  void loadPopulated(QSize size = QSize(1100, 1500)) {
    populate();
    showMainWindow(size);
  }
  void populate() {
    boot();
    db.saveAuto(SongIdentity{"路灯下", "梁小满", std::nullopt, std::nullopt}, KeySignature{PitchClass::CSharp, KeyMode::major});
    play("夜曲", "周杰伦");
    state->manuallyCorrect(KeySignature{PitchClass::FSharp, KeyMode::minor});
    mainQueue.runPending();
  }
  void showMainWindow(QSize size) {
    ASSERT_TRUE(loadMainWindow(size));
    window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  }

  // Shows the tab at `index` with the sections of its page open that hold more controls.
  void showPage(int index) {
    showTab(index);
    for (const char* header : {"advancedSettingsHeader", "tuningDisclosureHeader"}) {
      QQuickItem* found = item(QString::fromLatin1(header));
      if (found && found->isVisible() && !found->parentItem()->property("expanded").toBool()) click(QString::fromLatin1(header));
    }
    showTab(index);
  }

  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&window(), key, modifiers);
    settle();
  }

  [[nodiscard]] QQuickItem* focused() const { return window().activeFocusItem(); }

  // Gives `objectName` the focus as Tab does.
  QQuickItem* focusByKeyboard(const QString& objectName) {
    QQuickItem* target = need(objectName);
    if (target) target->forceActiveFocus(Qt::TabFocusReason);
    settle();
    return target;
  }

  // The focused item's rectangle in the window, with room for a mark around it.
  [[nodiscard]] QRect around(const QQuickItem* target) const {
    return target->mapRectToScene(QRectF(0, 0, target->width(), target->height())).toAlignedRect().adjusted(-6, -6, 6, 6);
  }

  // The page's or tab bar's control that has the focus, by name (a stepper's value field has the
  // focus inside its stepper).
  [[nodiscard]] static QString nameOf(const QQuickItem* target) {
    if (!target) return QStringLiteral("<none>");
    return target->objectName().isEmpty() ? QString::fromLatin1(target->metaObject()->className()) : target->objectName();
  }

  // The size of the main window's content (below its menu bar) in the window at its minimum size,
  // as the window sets it.
  QSize smallestContent() {
    QQmlEngine engine;
    ui::closeNetworkOf(engine);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Kadenzo/MainWindow.qml")));
    std::unique_ptr<QQuickWindow> main(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&model())}})));
    EXPECT_TRUE(main) << component.errorString().toStdString();
    if (!main) return {};
    main->resize(main->minimumSize());
    main->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    ViewFixture::settle();
    (void)main->grabWindow();  // lays it out
    const QQuickItem* content = findNamedItem(main->contentItem(), QStringLiteral("mainWindowView"));
    EXPECT_TRUE(content);
    return content ? QSize(qRound(content->width()), qRound(content->height())) : QSize();
  }

  static QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }
  // The part of `item` that the areas around it that clip leave on the screen.
  static QRectF visibleRect(const QQuickItem* item) {
    QRectF r = sceneRect(item);
    for (const QQuickItem* area = item->parentItem(); area; area = area->parentItem()) {
      if (area->clip()) r &= sceneRect(area);
    }
    return r;
  }
  // Where a focused control shows its focus mark: around its mark where it has one of its own
  // (which may ring a part of it), else around the control.
  static QRectF markOf(QQuickItem* control) {
    QList<QQuickItem*> items{control};
    while (!items.isEmpty()) {
      QQuickItem* i = items.takeFirst();
      if (i->objectName() == QStringLiteral("focusMark") && i->isVisible()) return sceneRect(i);
      items << i->childItems();
    }
    return control->mapRectToScene(QRectF(-3, -3, control->width() + 6, control->height() + 6));
  }
  // The scroll bars shown in the scene below `from`.
  static QList<QQuickItem*> scrollBars(QQuickItem* from) {
    QList<QQuickItem*> out;
    if (!from->isVisible() || from->opacity() <= 0) return out;
    if (from->inherits("QQuickScrollBar")) out << from;
    for (QQuickItem* child : from->childItems()) out << scrollBars(child);
    return out;
  }

  // Presses Tab from where the focus is until it comes round again, and adds the name of each
  // control it reaches to `reached`, and to `unmarked` when the window does not show the focus mark
  // around it (compared with `rest`, the window before).
  void tabRound(const QImage& rest, QStringList& reached, QStringList& unmarked);
};

// Large enough that a mark is there: a ring around even the smallest control (a slider's handle)
// has a few hundred pixels; a line of one pixel around a control, or a caret, has far fewer.
constexpr int kMarked = 100;

void KeyboardFocusTest::tabRound(const QImage& rest, QStringList& reached, QStringList& unmarked) {
  // Round when the focus is back where it started, or (when nothing had it) on the first control.
  QQuickItem* start = focused();
  QQuickItem* first = nullptr;
  for (int step = 0; step < 80; ++step) {
    press(Qt::Key_Tab);
    QQuickItem* now = focused();
    if (!now || now == start || now == first) break;
    if (!first) first = now;
    const QString name = nameOf(now);
    reached << name;
    const int marked = focusMarkPixels(rest, grab(), around(now));
    if (marked < kMarked) unmarked << name + QStringLiteral(" (%1 pixels)").arg(marked);
  }
  EXPECT_TRUE(focused() && (focused() == start || focused() == first)) << "Tab does not come round";
}

TEST_F(KeyboardFocusTest, EveryControlThatTabReachesShowsTheMark) {
  loadPopulated();
  QStringList reached;
  QStringList unmarked;
  for (int tab = 0; tab < 6; ++tab) {
    SCOPED_TRACE(tab);
    showPage(tab);
    QQuickItem* start = need(QStringLiteral("tab%1").arg(tab));
    ASSERT_EQ(focused(), start) << "a click on a tab gives it the focus";
    tabRound(grab(), reached, unmarked);
  }
  // Every kind of control of the pages is among them.
  for (const char* name : {"tab5", "keyPickerButton", "modePicker", "settingsModePicker", "refreshMediaButton", "intensitySlider", "clearLogButton", "testButton",
                           "advancedSettingsHeader", "appIDField", "secretField", "searchField", "clearAutoButton",
                           "sendScaleToggle", "pluginPicker", "calibration_rootCCInput", "reapplyKeyButton",
                           "editor_rootCCInput", "broadcastSwitch", "saveButton", "alwaysOnTopSwitch",
                           "stepper_minSamplesForLock", "stepper_minSamplesForLock_up", "sourceNameField"}) {
    EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << "Tab does not reach " << name;
  }
  EXPECT_EQ(unmarked.join(QStringLiteral(", ")).toStdString(), "") << "these controls show no mark with the keyboard's focus";
}

TEST_F(KeyboardFocusTest, TheSupportWindowsButtonsShowTheMark) {
  boot();
  ASSERT_TRUE(load(QStringLiteral("SupportView")));
  // The contacts are settings of the build (empty in test builds); with a value, a card has a
  // copy button.
  need(QStringLiteral("contactCard0"))->setProperty("value", QStringLiteral("kadenzo_help"));
  settle();
  QStringList reached;
  QStringList unmarked;
  tabRound(grab(), reached, unmarked);
  EXPECT_EQ(reached.join(u' ').toStdString(), "contactCard0Copy closeButton");
  EXPECT_EQ(unmarked.join(QStringLiteral(", ")).toStdString(), "") << "these buttons show no mark with the keyboard's focus";
}

// In the window at its smallest, each page scrolls to every control that Tab reaches, so that its
// focus mark is seen: not cut off by a scrolling area's edge, nor under a scroll bar. (A mark wider
// or taller than the page's view shows its start.)
TEST_F(KeyboardFocusTest, APageScrollsToTheControlThatTabReaches) {
  populate();
  const QSize smallest = smallestContent();
  ASSERT_FALSE(smallest.isEmpty());
  showMainWindow(smallest);
  QStringList hidden;
  for (int tab = 0; tab < 6; ++tab) {
    SCOPED_TRACE(tab);
    showPage(tab);
    QQuickItem* start = need(QStringLiteral("tab%1").arg(tab));
    for (int step = 0; step < 80; ++step) {
      press(Qt::Key_Tab);
      QQuickItem* now = focused();
      if (!now || now == start) break;
      const QRectF marked = markOf(now);
      QRectF shown(QPointF(0, 0), window().size());
      for (QQuickItem* area = now->parentItem(); area; area = area->parentItem()) {
        if (area->inherits("QQuickFlickable") && area->clip()) shown &= sceneRect(area);
      }
      // A mark longer than what its areas show beside their scroll bars can only show its start.
      const QList<QQuickItem*> bars = scrollBars(window().contentItem());
      QSizeF free = shown.size();
      for (const QQuickItem* bar : bars) {
        const QRectF r = visibleRect(bar) & shown;
        if (r.height() > r.width() && r.top() < marked.bottom() && r.bottom() > marked.top()) free.rwidth() -= r.width();
        if (r.width() > r.height() && r.left() < marked.right() && r.right() > marked.left()) free.rheight() -= r.height();
      }
      QRectF seen = marked;
      if (marked.width() > free.width()) seen.setWidth(10);
      if (marked.height() > free.height()) seen.setHeight(10);
      bool covered = !shown.contains(seen);
      for (const QQuickItem* bar : bars) covered = covered || visibleRect(bar).intersects(seen);
      if (covered) hidden << nameOf(now);
    }
  }
  EXPECT_EQ(hidden.join(QStringLiteral(", ")).toStdString(), "") << "these controls have the focus out of sight";
}

// One control of each kind: a click gives it the focus and no mark; Tab then Shift+Tab bring the
// focus back by the keyboard, with the mark.
TEST_F(KeyboardFocusTest, AClickGivesTheFocusWithoutTheMark) {
  loadPopulated();
  const struct {
    int tab;
    const char* name;
  } controls[] = {
      {0, "tab2"},                    // a tab
      {0, "refreshMediaButton"},      // a push button
      {0, "intensitySlider"},         // a slider
      {0, "clearLogButton"},          // a borderless button
      {1, "advancedSettingsHeader"},  // a disclosure group's title
      {1, "searchField"},             // a text field
      {2, "sendScaleToggle"},         // a check box
      {2, "pluginPicker"},            // a drop-down
      {2, "reapplyKeyButton"},        // a prominent button
      {3, "editor_rootCCInput"},      // a stepper's value
      {3, "broadcastSwitch"},         // a switch
  };
  for (const auto& control : controls) {
    const QString name = QString::fromLatin1(control.name);
    SCOPED_TRACE(control.name);
    showPage(control.tab);
    QQuickItem* target = need(name);
    ASSERT_TRUE(target);
    click(name);
    press(Qt::Key_Escape);  // closes the drop-down's list
    ASSERT_EQ(focused(), target) << "the click gives the focus to " << nameOf(focused()).toStdString();
    const QImage clicked = grab();
    press(Qt::Key_Tab);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focused(), target) << "Shift+Tab comes back to it, not to " << nameOf(focused()).toStdString();
    const QImage keyboard = grab();
    target->setFocus(false);
    settle();
    ASSERT_FALSE(target->hasActiveFocus());
    const QImage unfocused = grab();

    EXPECT_LT(focusMarkPixels(unfocused, clicked, around(target)), 10);
    EXPECT_GE(focusMarkPixels(unfocused, keyboard, around(target)), kMarked);
  }
}

TEST_F(KeyboardFocusTest, CtrlTabAndCtrlPageKeysSwitchTabsRoundTheSix) {
  loadPopulated();
  const struct {
    int from;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int to;
  } presses[] = {
      {0, Qt::Key_Tab, Qt::ControlModifier, 1},
      {5, Qt::Key_Tab, Qt::ControlModifier, 0},
      {0, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 5},
      {3, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2},
      {4, Qt::Key_PageDown, Qt::ControlModifier, 5},
      {5, Qt::Key_PageDown, Qt::ControlModifier, 0},
      {0, Qt::Key_PageUp, Qt::ControlModifier, 5},
      {2, Qt::Key_PageUp, Qt::ControlModifier, 1},
  };
  for (const auto& p : presses) {
    SCOPED_TRACE(std::to_string(p.from) + " → " + std::to_string(p.to));
    showTab(p.from);
    press(p.key, p.modifiers);
    EXPECT_EQ(number(QStringLiteral("tabs"), "currentIndex"), p.to);
    EXPECT_EQ(number(QStringLiteral("pages"), "currentIndex"), p.to);
    // The focus goes to the tab shown, with its mark.
    EXPECT_EQ(focused(), item(QStringLiteral("tab%1").arg(p.to)));
    EXPECT_TRUE(focused() && focused()->property("visualFocus").toBool());
  }

  // Also while a text field has the focus: the field keeps its text, and the page its state.
  showPage(1);
  typeInto(QStringLiteral("searchField"), QStringLiteral("abc"), Qt::Key_unknown);
  press(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(number(QStringLiteral("tabs"), "currentIndex"), 2);
  press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(number(QStringLiteral("tabs"), "currentIndex"), 1);
  EXPECT_EQ(text(QStringLiteral("searchField")), QStringLiteral("abc"));
}

// An arrow moves a slider by one point (a stabilizer slider by one of its own steps), Page Up and
// Page Down by ten, Home and End to its ends. A key moves it as a drag does: the value reaches the
// state, and the slider goes on following the state.
TEST_F(KeyboardFocusTest, KeysMoveASliderByAPointOrTenAndHomeAndEndToItsEnds) {
  loadPopulated();
  const struct {
    int tab;
    const char* slider;
    double from;
    Qt::Key key;
    double to;
  } presses[] = {
      {0, "intensitySlider", 65, Qt::Key_Right, 66},
      {0, "intensitySlider", 65, Qt::Key_Up, 66},
      {0, "intensitySlider", 65, Qt::Key_Left, 64},
      {0, "intensitySlider", 65, Qt::Key_Down, 64},
      {0, "intensitySlider", 65, Qt::Key_PageUp, 75},
      {0, "intensitySlider", 65, Qt::Key_PageDown, 55},
      {0, "intensitySlider", 65, Qt::Key_Home, 0},
      {0, "intensitySlider", 65, Qt::Key_End, 100},
      {0, "intensitySlider", 95, Qt::Key_PageUp, 100},
      {0, "intensitySlider", 0.5, Qt::Key_Left, 0},
      {5, "opacitySlider", 0.57, Qt::Key_Right, 0.58},
      {5, "opacitySlider", 0.57, Qt::Key_PageDown, 0.47},
      {5, "opacitySlider", 0.57, Qt::Key_Home, 0.35},
      {5, "opacitySlider", 0.57, Qt::Key_End, 1.0},
      {5, "slider_windowSeconds", 10, Qt::Key_Right, 11},
      {5, "slider_windowSeconds", 10, Qt::Key_PageUp, 20},
      {5, "slider_windowSeconds", 10, Qt::Key_End, 30},
      {5, "slider_dominanceRatio", 0.6, Qt::Key_Left, 0.55},
      {5, "slider_dominanceRatio", 0.6, Qt::Key_PageDown, 0.3},
      {5, "slider_switchHoldSeconds", 3, Qt::Key_Up, 3.5},
      {5, "slider_bandLowHz", 60, Qt::Key_Home, 30},
      {5, "slider_bandHighHz", 500, Qt::Key_PageUp, 600},
  };
  int shownTab = -1;
  for (const auto& p : presses) {
    SCOPED_TRACE(std::string(p.slider) + " from " + std::to_string(p.from) + ", key " + std::to_string(p.key));
    if (p.tab != shownTab) showPage(p.tab);
    shownTab = p.tab;
    QQuickItem* slider = need(QString::fromLatin1(p.slider));
    ASSERT_TRUE(slider);
    // Dragged to where the press starts.
    slider->setProperty("value", p.from);
    QMetaObject::invokeMethod(slider, "moved");
    focusByKeyboard(QString::fromLatin1(p.slider));
    press(p.key);
    EXPECT_NEAR(slider->property("value").toDouble(), p.to, 1e-9);
  }

  // The intensity reaches the state, and the slider still follows the state.
  showPage(0);
  state->intensity = 65;
  settle();
  focusByKeyboard(QStringLiteral("intensitySlider"));
  press(Qt::Key_PageUp);
  EXPECT_DOUBLE_EQ(*state->intensity, 75);
  state->intensity = 30;
  settle();
  EXPECT_DOUBLE_EQ(number(QStringLiteral("intensitySlider"), "value"), 30);
}

// Return and keypad Enter press the focused button as Space does, whatever its kind.
TEST_F(KeyboardFocusTest, ReturnAndKeypadEnterPressTheFocusedButton) {
  loadPopulated();
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier}, {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.name);
    showPage(0);
    // A push button.
    const bool paused = *state->isDetectionPaused;
    focusByKeyboard(QStringLiteral("pauseButton"));
    press(k.key, k.modifiers);
    EXPECT_EQ(*state->isDetectionPaused, !paused);
    // The repeats of a key held down press nothing more.
    QKeyEvent repeat(QEvent::KeyPress, k.key, k.modifiers, QString(), true);
    QCoreApplication::sendEvent(&window(), &repeat);
    settle();
    EXPECT_EQ(*state->isDetectionPaused, !paused);
    shell.calls.clear();
    focusByKeyboard(QStringLiteral("floatingButton"));
    press(k.key, k.modifiers);
    EXPECT_EQ(shell.calls, std::vector<std::string>{"toggleFloating"});
    // A borderless button.
    state->log("一行");
    settle();
    focusByKeyboard(QStringLiteral("clearLogButton"));
    press(k.key, k.modifiers);
    EXPECT_TRUE(state->midiLog->empty());
    // A disclosure group's title.
    showPage(1);
    QQuickItem* group = need(QStringLiteral("advancedSettingsHeader"))->parentItem();
    const bool expanded = group->property("expanded").toBool();
    focusByKeyboard(QStringLiteral("advancedSettingsHeader"));
    press(k.key, k.modifiers);
    EXPECT_EQ(group->property("expanded").toBool(), !expanded);
    // A stepper's button.
    showPage(5);
    const double samples = number(QStringLiteral("stepper_minSamplesForLock"), "value");
    focusByKeyboard(QStringLiteral("stepper_minSamplesForLock_up"));
    press(k.key, k.modifiers);
    EXPECT_EQ(number(QStringLiteral("stepper_minSamplesForLock"), "value"), samples + 1);
  }
}

// Left and Right on the tab bar show the tab beside; the focus and its mark go with them.
TEST_F(KeyboardFocusTest, ArrowsOnTheTabBarMoveTheFocusAndItsMarkToTheTabShown) {
  loadPopulated();
  showTab(2);
  const QImage rest = grab();
  focusByKeyboard(QStringLiteral("tab2"));
  const struct {
    Qt::Key key;
    int to;
  } presses[] = {{Qt::Key_Right, 3}, {Qt::Key_Right, 4}, {Qt::Key_Left, 3}};
  for (const auto& p : presses) {
    SCOPED_TRACE(p.to);
    press(p.key);
    EXPECT_EQ(number(QStringLiteral("tabs"), "currentIndex"), p.to);
    QQuickItem* tab = item(QStringLiteral("tab%1").arg(p.to));
    EXPECT_EQ(focused(), tab);
    EXPECT_TRUE(focused() && focused()->property("visualFocus").toBool());
    EXPECT_GE(focusMarkPixels(rest, grab(), around(tab)), kMarked);
  }
}

// The detection-mode pickers (overview and settings): Tab reaches them and the arrows choose.
TEST_F(KeyboardFocusTest, TheArrowsChooseTheDetectionMode) {
  loadPopulated();
  const struct {
    int tab;
    const char* picker;
  } pickers[] = {{0, "modePicker"}, {5, "settingsModePicker"}};
  for (const auto& p : pickers) {
    SCOPED_TRACE(p.picker);
    showPage(p.tab);
    state->detectionMode = DetectionMode::liveAI;
    settle();
    focusByKeyboard(QString::fromLatin1(p.picker));
    press(Qt::Key_Right);
    EXPECT_EQ(*state->detectionMode, DetectionMode::player);
    press(Qt::Key_Right);
    EXPECT_EQ(*state->detectionMode, DetectionMode::player);
    press(Qt::Key_Left);
    EXPECT_EQ(*state->detectionMode, DetectionMode::liveAI);
  }
}

// The overview's key is a control of the keyboard too: Space, Return or keypad Enter open the key
// picker with the current key highlighted; the arrows move the highlight along the grid (and stop
// at its edges), Return picks the highlighted key and closes the picker, Esc closes it without a
// pick. The focus stays on the key.
TEST_F(KeyboardFocusTest, TheOverviewsKeyOpensThePickerInWhichTheKeyboardPicks) {
  loadPopulated();  // F♯ minor, corrected by hand
  showPage(0);
  auto* popover = window().contentItem()->findChild<ui::PopoverWindow*>(QStringLiteral("keyPickerPopover"));
  ASSERT_TRUE(popover);
  const auto highlighted = [&] {
    QStringList names;
    QList<QQuickItem*> items{popover->contentItem()};
    while (!items.isEmpty()) {
      QQuickItem* i = items.takeFirst();
      if (i->objectName().startsWith(QStringLiteral("keyCell ")) && i->property("isHighlighted").toBool()) {
        names << i->objectName().mid(8);
      }
      items << i->childItems();
    }
    return names.join(u',').toStdString();
  };
  QQuickItem* key = focusByKeyboard(QStringLiteral("keyPickerButton"));
  ASSERT_EQ(focused(), key);

  press(Qt::Key_Space);
  ASSERT_TRUE(popover->isOpen());
  EXPECT_EQ(highlighted(), "F♯ Min");
  const struct {
    Qt::Key key;
    const char* to;
  } moves[] = {
      {Qt::Key_Right, "G Maj"}, {Qt::Key_Down, "B♭ Maj"}, {Qt::Key_Down, "B♭ Maj"}, {Qt::Key_Left, "A Min"},
      {Qt::Key_Left, "A Maj"},  {Qt::Key_Left, "A♭ Min"},   {Qt::Key_Up, "F Min"},    {Qt::Key_Up, "D Min"},
      {Qt::Key_Tab, "D Min"},   {Qt::Key_Up, "D Min"},    {Qt::Key_Right, "E♭ Maj"},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.to);
    press(m.key);
    EXPECT_EQ(highlighted(), m.to);
  }
  press(Qt::Key_Return);
  EXPECT_FALSE(popover->isOpen());
  EXPECT_EQ(*state->currentKey, (KeySignature{PitchClass::DSharp, KeyMode::major}));
  EXPECT_EQ(*state->keySource, KeySource::manual);
  EXPECT_EQ(focused(), key);

  // Return and keypad Enter open it too; Esc closes it and changes nothing.
  for (const auto opening : {Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(opening);
    press(opening, opening == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    ASSERT_TRUE(popover->isOpen());
    EXPECT_EQ(highlighted(), "E♭ Maj");
    press(Qt::Key_Right);
    press(Qt::Key_Escape);
    EXPECT_FALSE(popover->isOpen());
    EXPECT_EQ(*state->currentKey, (KeySignature{PitchClass::DSharp, KeyMode::major}));
    EXPECT_EQ(focused(), key);
  }
}

}  // namespace
}  // namespace kadenzo::testing
