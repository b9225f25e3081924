// The settings page on the real view: controls write their settings at once, the source name only
// through its button, the tuning group opens on the stored configuration.

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QTest>

#include "LibraryScenes.h"
#include "persistence/SettingsStore.h"

namespace kadenzo::testing {
namespace {

// Fixture for the settings page. loadPage boots the application state and then loads the view, so
// a test that needs stored settings has to write them before calling it. The tests drive the page
// through object names and compare three places: the live state, the stored value and what the
// controls show.
class SettingsViewTest : public ViewFixture {
 protected:
  QQuickItem* loadPage() {
    boot();
    return load(QStringLiteral("SettingsView"), {}, QSize(852, 900));
  }

  // The stored value under `key`, when it is of type T.
  template <class T>
  std::optional<T> stored(std::string_view key) const {
    // A missing key and a value of another type both give nullopt, so a setting written with the
    // wrong type fails the comparison just as an unwritten one does.
    const auto v = backend.value(key);
    if (!v) return std::nullopt;
    if (const T* typed = std::get_if<T>(&v->value)) return *typed;
    return std::nullopt;
  }

  // Leaves the page (another tab) and comes back.
  void leaveAndComeBack() {
    // The settle between the two changes lets the page go through its hidden state, so that
    // showing it counts as a fresh appearance.
    window().rootObject()->setVisible(false);
    settle();
    window().rootObject()->setVisible(true);
    settle();
  }

  void type(const QString& objectName, const QString& text) {
    QQuickItem* field = need(objectName);
    // The old text is cleared through the property, so the typed characters replace it instead of
    // joining it. With an empty `text` the field simply ends up empty. Focus has to come before
    // typing, because the keys go to the window and not to a named field.
    field->setProperty("text", QString());
    field->forceActiveFocus();
    typeText(window(), text);
    settle();
  }
};

TEST_F(SettingsViewTest, ControlsWriteAndStoreTheirSettingsAtOnce) {
  ASSERT_TRUE(loadPage());
  ASSERT_TRUE(*state->isAlwaysOnTop);

  click(QStringLiteral("alwaysOnTopSwitch"));
  EXPECT_FALSE(*state->isAlwaysOnTop);
  // The optional is compared with false itself: a missing value is not equal to false, so this
  // also proves that something was written.
  EXPECT_EQ(stored<bool>(SettingsKeys::alwaysOnTop), false);

  click(QStringLiteral("demoModeSwitch"));
  EXPECT_TRUE(*state->demoMode);
  EXPECT_EQ(stored<bool>(SettingsKeys::demoMode), true);

  click(QStringLiteral("settingsModePicker_liveAI"));
  EXPECT_EQ(*state->detectionMode, DetectionMode::liveAI);
  EXPECT_EQ(stored<std::string>(SettingsKeys::detectionMode), "liveAI");
  // Both options are read, since the picker must also drop the old selection and not just mark the
  // new one.
  EXPECT_TRUE(need(QStringLiteral("settingsModePicker_liveAI"))->property("selected").toBool());
  EXPECT_FALSE(need(QStringLiteral("settingsModePicker_player"))->property("selected").toBool());

  // A press at the slider's left end is its lowest value.
  QQuickItem* slider = need(QStringLiteral("opacitySlider"));
  // Two pixels inside the edge, so the press still lands on the slider. The point is mapped to
  // scene coordinates because the click is sent to the window.
  const QPointF leftEnd = slider->mapToScene(QPointF(2, slider->height() / 2));
  QTest::mouseClick(&window(), Qt::LeftButton, Qt::NoModifier, leftEnd.toPoint());
  settle();
  EXPECT_DOUBLE_EQ(*state->opacity, 0.35);
  EXPECT_EQ(stored<double>(SettingsKeys::opacity), 0.35);
  EXPECT_EQ(text(QStringLiteral("opacityText")), QStringLiteral("35%"));
  EXPECT_GE(windows->applied, 2) << "the panel's appearance is applied again";

  // Changes made elsewhere show at once, also on a control the user has clicked.
  state->isAlwaysOnTop = true;
  // This value tells cutting from rounding: the text below must read 56%, while the slider still
  // holds 0.57.
  state->opacity = 0.57;
  state->detectionMode = DetectionMode::player;
  settle();
  // This switch was clicked earlier. In QML a plain assignment to a bound property removes its
  // binding, so a control that set its own `checked` on a click would no longer follow the state
  // here.
  EXPECT_TRUE(need(QStringLiteral("alwaysOnTopSwitch"))->property("checked").toBool());
  EXPECT_EQ(text(QStringLiteral("opacityText")), QStringLiteral("56%"));
  EXPECT_DOUBLE_EQ(need(QStringLiteral("opacitySlider"))->property("value").toDouble(), 0.57);
  EXPECT_TRUE(need(QStringLiteral("settingsModePicker_player"))->property("selected").toBool());
}

TEST_F(SettingsViewTest, ThePanelSwitchAsksTheShellOnlyForAChange) {
  ASSERT_TRUE(loadPage());
  // Hidden with Esc, the panel is still stored visible: the switch shows on.
  EXPECT_TRUE(need(QStringLiteral("floatingVisibleSwitch"))->property("checked").toBool());
  // The switch starts on, so one click is one real change and must reach the shell as exactly one
  // toggle.
  click(QStringLiteral("floatingVisibleSwitch"));
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"toggleFloating"}));

  // Setting it to the value it already has does nothing.
  QObject* model = window().rootObject()->findChild<QObject*>(QStringLiteral("settingsModel"));
  ASSERT_TRUE(model);
  // The model is called directly, because a click on the switch always asks for the other value.
  // The request is a toggle, so sending it for an unchanged value would ask for the opposite of
  // what was set.
  QMetaObject::invokeMethod(model, "setFloatingVisible", Q_ARG(bool, true));
  EXPECT_EQ(shell.calls.size(), 1u);
}

// How far apart two colours are to the eye, roughly: the largest difference of one channel, 0–255.
int colourDistance(QColor a, QColor b) {
  // Channel differences of 40, 5 and 12 give 40. The largest is taken rather than the sum, so the
  // limits below apply to a single channel. Alpha is not compared.
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

TEST_F(SettingsViewTest, SwitchesLookPlainlyOnOrOff) {
  ASSERT_TRUE(loadPage());
  // The switch's mark, read at its two ends: the end with the knob and the end without.
  struct Ends {
    QColor left;
    QColor right;
  };
  // Samples the rendered window at 20% and 80% of the indicator's width, halfway down. The knob
  // covers one of these points and leaves the track visible at the other. Each call grabs a new
  // image, so the state must be set and settled first.
  const auto ends = [this](const QString& objectName) {
    QQuickItem* indicator = need(objectName)->property("indicator").value<QQuickItem*>();
    const QRectF box = indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height()));
    const QImage image = grab();
    const qreal scale = image.width() / window().width();
    const auto at = [&](qreal fraction) {
      return image.pixelColor(QPointF(box.x() + box.width() * fraction, box.center().y()).toPoint() * scale);
    };
    return Ends{at(0.2), at(0.8)};
  };

  // The state is set directly instead of by clicking, so both pictures start from a known value
  // whatever the default is.
  state->demoMode = false;
  settle();
  const Ends off = ends(QStringLiteral("demoModeSwitch"));
  state->demoMode = true;
  settle();
  const Ends on = ends(QStringLiteral("demoModeSwitch"));

  SCOPED_TRACE(QStringLiteral("off %1 %2, on %3 %4")
                   .arg(off.left.name(), off.right.name(), on.left.name(), on.right.name())
                   .toStdString());
  EXPECT_GE(colourDistance(off.left, off.right), 80) << "off: the knob stands out from the track";
  EXPECT_GE(colourDistance(on.left, on.right), 80) << "on: the knob stands out from the track";
  // The knob is on the left when off and on the right when on, so the bare track is off.right in
  // one picture and on.left in the other.
  EXPECT_GE(colourDistance(off.right, on.left), 80) << "the track off and on";
  EXPECT_LE(colourDistance(off.left, on.right), 16) << "the knob is the same, at the other end";
}

TEST_F(SettingsViewTest, TheSourceNameIsAppliedOnlyByItsButton) {
  ASSERT_TRUE(loadPage());
  const std::string original = state->mapping->virtualSourceName;
  EXPECT_EQ(text(QStringLiteral("sourceNameField")), QString::fromStdString(original));

  // The blanks at both ends serve two checks: the applied name must lose them, while the field
  // must keep them.
  type(QStringLiteral("sourceNameField"), QStringLiteral("  Kadenzo Live  "));
  EXPECT_EQ(state->mapping->virtualSourceName, original) << "typing applies nothing";

  // Taken before the first apply and compared only at the end. The ignored attempts in the loop
  // each prove that they add no line, so any growth found there comes from this one successful
  // apply.
  const auto logLines = state->midiLog->size();
  click(QStringLiteral("applySourceNameButton"));
  // Work left on the main queue is run here by hand, before the results are checked.
  mainQueue.runPending();
  settle();
  EXPECT_EQ(state->mapping->virtualSourceName, "Kadenzo Live") << "applied trimmed";
  EXPECT_EQ(settings.mapping().virtualSourceName, "Kadenzo Live");
  EXPECT_EQ(text(QStringLiteral("sourceNameField")), QStringLiteral("  Kadenzo Live  ")) << "the field keeps what was typed";
  EXPECT_TRUE(text(QStringLiteral("setupHint")).contains(QStringLiteral("选为「Kadenzo Live」")));

  // Blanks, and the name in use, change nothing and log nothing.
  for (const QString& ignored : {QStringLiteral("   "), QString(), QStringLiteral("Kadenzo Live")}) {
    SCOPED_TRACE(ignored.toStdString());
    // Both counts are taken before typing, so neither the typing nor the button may add a log line
    // or send a packet. The last of the three inputs is the name already applied above.
    const auto linesBefore = state->midiLog->size();
    const auto sentBefore = midi->packets.size();
    type(QStringLiteral("sourceNameField"), ignored);
    click(QStringLiteral("applySourceNameButton"));
    mainQueue.runPending();
    settle();
    EXPECT_EQ(state->mapping->virtualSourceName, "Kadenzo Live");
    EXPECT_EQ(state->midiLog->size(), linesBefore);
    EXPECT_EQ(midi->packets.size(), sentBefore);
  }
  EXPECT_GT(state->midiLog->size(), logLines);

  // An edit that was not applied is dropped when the page comes into view again.
  type(QStringLiteral("sourceNameField"), QStringLiteral("未应用的名字"));
  // The applied name is still "Kadenzo Live", so the field must return to it and not to the name
  // the page started with.
  leaveAndComeBack();
  EXPECT_EQ(text(QStringLiteral("sourceNameField")), QStringLiteral("Kadenzo Live"));
}

TEST_F(SettingsViewTest, ReassertingSendsTheKeyAndTheIntensityForced) {
  ASSERT_TRUE(loadPage());
  // Discards whatever was sent while the page was loading, so the next take holds only what the
  // button caused.
  takeSentWithRepeats();
  click(QStringLiteral("reassertButton"));
  const std::vector<Cc> sent = takeSentWithRepeats();
  const int intensityCC = state->mapping->intensity.ccNumber;
  EXPECT_NE(std::find_if(sent.begin(), sent.end(), [](const Cc& cc) { return cc.number == 20 && cc.value == 104; }), sent.end());
  // The intensity controller's number comes from the current mapping, and any value is accepted.
  // The key message above is checked by both number and value.
  EXPECT_NE(std::find_if(sent.begin(), sent.end(), [intensityCC](const Cc& cc) { return cc.number == intensityCC; }), sent.end());
}

TEST_F(SettingsViewTest, TheTuningGroupOpensOnTheStoredConfiguration) {
  // Each value set here differs from its default, so a panel that opened on the defaults would
  // fail the checks below. It must be stored before the page is loaded.
  StabilizerConfig custom;
  custom.windowSeconds = 14;
  custom.switchHoldSeconds = 4.5;
  custom.bandLowHz = 80;
  custom.bandHighHz = 400;
  settings.setStabilizerConfig(custom);
  ASSERT_TRUE(loadPage());

  QQuickItem* panel = need(QStringLiteral("stabilizerView"));
  EXPECT_FALSE(panel->isVisible()) << "collapsed when the page is built";
  QObject* model = panel->findChild<QObject*>(QStringLiteral("stabilizerModel"));
  ASSERT_TRUE(model);
  // The page is already loaded, but its tuning model is not. It takes over the stored
  // configuration only once the group is opened, which the same property shows after the click
  // below.
  EXPECT_FALSE(model->property("didLoad").toBool());

  click(QStringLiteral("tuningDisclosureHeader"));
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(model->property("didLoad").toBool());
  EXPECT_EQ(text(QStringLiteral("value_windowSeconds")), QStringLiteral("14s"));
  // 4.5 is shown by its whole part. The slider checked at the end of the test reads the number
  // itself, not this text.
  EXPECT_EQ(text(QStringLiteral("value_switchHoldSeconds")), QStringLiteral("4s"));
  EXPECT_EQ(text(QStringLiteral("value_bandLowHz")), QStringLiteral("下限 80 Hz"));
  EXPECT_EQ(text(QStringLiteral("value_bandHighHz")), QStringLiteral("上限 400 Hz"));
  EXPECT_DOUBLE_EQ(need(QStringLiteral("slider_windowSeconds"))->property("value").toDouble(), 14);
}

}  // namespace
}  // namespace kadenzo::testing
