// The stabilizer tuning panel on the real view: its controls keep every value inside its range on
// its step, edits reach the stabilizer only through "应用", and "恢复默认" applies and logs the
// defaults.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>
#include <cmath>

#include "persistence/SettingsStore.h"
#include "support/ViewFixture.h"
#include "ui/texts/StabilizerTexts.h"

namespace kadenzo::testing {
namespace {

using ui::stabilizer::Field;

// Fixture for the tuning panel loaded on its own. Two copies of the configuration matter: the
// panel model's draft, which the controls and setValue change, and the applied one in the state
// and the settings, which changes only through the panel's buttons. loadPanel boots first, so a
// stored configuration has to be in place before it.
class StabilizerViewTest : public ViewFixture {
 protected:
  QQuickItem* loadPanel() {
    boot();
    return load(QStringLiteral("StabilizerView"), {}, QSize(820, 900));
  }

  // Looked up again on each call, so no pointer outlives a view. It is null before loadPanel has
  // succeeded, and the helpers below use it unchecked, hence the ASSERT on loadPanel that opens
  // each test.
  QObject* panelModel() const { return window().rootObject()->findChild<QObject*>(QStringLiteral("stabilizerModel")); }
  // The draft is a map by field name. A name it does not hold reads as 0, so a misspelled field
  // shows up as a wrong value and not as an error.
  double draft(const char* field) const {
    return panelModel()->property("draft").toMap().value(QString::fromLatin1(field)).toDouble();
  }
  // Goes straight to the model, past the sliders, so it can offer values that no control could
  // produce. The method is found by name at run time, and its argument types have to match.
  void setValue(const char* field, double value) {
    QMetaObject::invokeMethod(panelModel(), "setValue", Q_ARG(QString, QString::fromLatin1(field)), Q_ARG(double, value));
    settle();
  }

  // Presses the slider of `field` at `fraction` of its width.
  void pressSlider(const std::string& field, double fraction) {
    // A missing slider ends the helper early, so the null pointer is never used.
    QQuickItem* slider = need(QString::fromStdString("slider_" + field));
    if (!slider) return;
    const QPointF at = slider->mapToScene(QPointF(slider->width() * fraction, slider->height() / 2));
    QTest::mouseClick(&window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
    settle();
  }
  // The keys go to the window and reach the slider only through its focus. The panel settles once,
  // after the last press.
  void pressKeys(const std::string& field, Qt::Key key, int times) {
    QQuickItem* slider = need(QString::fromStdString("slider_" + field));
    if (!slider) return;
    slider->forceActiveFocus();
    for (int i = 0; i < times; ++i) QTest::keyClick(&window(), key);
    settle();
  }
};

TEST_F(StabilizerViewTest, EveryControlKeepsItsValueInsideItsRangeOnItsStep) {
  ASSERT_TRUE(loadPanel());
  // A copy taken before any edit. The final check compares the applied configuration with it,
  // after every control has been moved.
  const StabilizerConfig applied = *state->stabilizerConfig;

  // Three rules for the draft: inside the range, a whole number of steps above the minimum, and
  // exactly the snapped value. A hold of 3.5 with minimum 1 and step 0.5 is 5 steps. The count of
  // steps allows a small error because steps such as 0.05 are not exact in binary; the last
  // comparison allows none.
  auto expectValid = [this](const ui::stabilizer::FieldSpec& spec) {
    const double v = draft(std::string(spec.name).c_str());
    EXPECT_GE(v, spec.min);
    EXPECT_LE(v, spec.max);
    const double steps = (v - spec.min) / spec.step;
    EXPECT_NEAR(steps, std::round(steps), 1e-6) << v << " is off the step " << spec.step;
    EXPECT_EQ(v, ui::stabilizer::snapped(v, spec)) << "no rounding noise";
  };
  for (const auto& spec : ui::stabilizer::fieldSpecs()) {
    if (spec.field == Field::minSamplesForLock) continue;  // a stepper, below
    const std::string name(spec.name);
    SCOPED_TRACE(name);
    // The inner fractions are uneven on purpose of coverage, so the raw position need not fall on
    // a step. The outer two press the ends of the slider.
    for (const double fraction : {0.0, 0.37, 0.61, 1.0}) {
      pressSlider(name, fraction);
      expectValid(spec);
    }
    // Far more presses than the way to the end needs, so the value must also stop there and not
    // run past it or wrap round.
    pressKeys(name, Qt::Key_Right, 400);
    EXPECT_EQ(draft(name.c_str()), spec.max);
    // Three steps back from the maximum show that the way down stays on the same grid as the way
    // up.
    pressKeys(name, Qt::Key_Left, 3);
    expectValid(spec);
    pressKeys(name, Qt::Key_Left, 400);
    EXPECT_EQ(draft(name.c_str()), spec.min);
  }

  // The stepper: 3...30 in whole steps, by its buttons and by the arrow keys.
  for (int i = 0; i < 30; ++i) click(QStringLiteral("stepper_minSamplesForLock_up"));
  // The draft starts at the default 6, so 24 clicks reach 30 and the remaining 6 must change
  // nothing.
  EXPECT_EQ(draft("minSamplesForLock"), 30);
  EXPECT_FALSE(need(QStringLiteral("stepper_minSamplesForLock_up"))->isEnabled());
  QQuickItem* stepper = need(QStringLiteral("stepper_minSamplesForLock"));
  stepper->forceActiveFocus();
  for (int i = 0; i < 40; ++i) QTest::keyClick(&window(), Qt::Key_Down);
  settle();
  // From 30 down to 3 takes 27 of the 40 presses; the rest must be ignored.
  EXPECT_EQ(draft("minSamplesForLock"), 3);
  EXPECT_FALSE(need(QStringLiteral("stepper_minSamplesForLock_down"))->isEnabled());
  click(QStringLiteral("stepper_minSamplesForLock_up"));
  EXPECT_EQ(draft("minSamplesForLock"), 4);

  // Values from elsewhere are moved into range too.
  setValue("switchHoldSeconds", 3.7);
  EXPECT_EQ(draft("switchHoldSeconds"), 3.5);
  setValue("bandHighHz", 9000);
  EXPECT_EQ(draft("bandHighHz"), 2000);
  // A name outside the field list must leave the applied configuration as it was.
  setValue("noSuchField", 1);

  EXPECT_EQ(*state->stabilizerConfig, applied) << "nothing reaches the stabilizer before 应用";
}

TEST_F(StabilizerViewTest, ApplyHandsTheWorkingCopyOverAndTheHysteresisLineShowsTheEditedHold) {
  ASSERT_TRUE(loadPanel());
  KeyStabilizer::Snapshot snapshot;
  snapshot.pendingKey = KeySignature{PitchClass::C, KeyMode::major};
  snapshot.pendingSeconds = 1.26;
  state->stabilizerSnapshot = snapshot;
  settle();
  // 1.26 seconds round to 1.3, and the hold is still the default 3.
  EXPECT_EQ(text(QStringLiteral("hysteresisLine")), QStringLiteral("迟滞计时：C Major 已保持 1.3s / 3s"));

  setValue("switchHoldSeconds", 5.5);
  setValue("dominanceRatio", 0.65);
  // 200 Hz is the highest low edge and the lowest high edge, the single value that both ranges
  // share.
  setValue("bandLowHz", 200);
  setValue("bandHighHz", 200);
  // The same 5.5 appears in two ways: this line rounds it to 6, while the row's own text below
  // cuts it to 5.
  EXPECT_EQ(text(QStringLiteral("hysteresisLine")), QStringLiteral("迟滞计时：C Major 已保持 1.3s / 6s"))
      << "the edited hold time, before it is applied";
  EXPECT_EQ(text(QStringLiteral("value_switchHoldSeconds")), QStringLiteral("5s"));
  EXPECT_EQ(text(QStringLiteral("value_dominanceRatio")), QStringLiteral("0.65"));
  // The applied hold is still the default, so the line above can only have taken its 6 from the
  // draft.
  EXPECT_EQ(state->stabilizerConfig->switchHoldSeconds, 3);

  const auto logLines = state->midiLog->size();
  click(QStringLiteral("applyButton"));
  StabilizerConfig expected;
  expected.switchHoldSeconds = 5.5;
  expected.dominanceRatio = 0.65;
  expected.bandLowHz = 200;
  expected.bandHighHz = 200;
  // The whole configuration is compared, so fields that were not edited must also have kept their
  // defaults.
  EXPECT_EQ(*state->stabilizerConfig, expected) << "both band edges at 200 Hz are applied together";
  EXPECT_EQ(settings.stabilizerConfig(), expected);
  EXPECT_EQ(state->midiLog->size(), logLines) << "应用 logs nothing";
  EXPECT_EQ(draft("switchHoldSeconds"), 5.5) << "the working copy stays";

  // Later appearances keep the working copy, also unapplied edits.
  setValue("windowSeconds", 20);
  // Hidden and shown again without a new load. An unapplied edit survives this here, whereas the
  // source name field of the settings page drops its own.
  window().rootObject()->setVisible(false);
  settle();
  window().rootObject()->setVisible(true);
  settle();
  EXPECT_EQ(draft("windowSeconds"), 20);
}

TEST_F(StabilizerViewTest, TheStoredValuesAreShownAsStoredAndOnlyTheUsersMoveLandsOnTheGrid) {
  // Values off the sliders' steps (from an earlier version or a hand-edited settings file).
  StabilizerConfig stored;
  // Each value lies between two steps: 0.62 between 0.6 and 0.65, 33 between 30 and 35, and 2.25
  // between 2 and 2.5. Snapping them on load would change all three.
  stored.dominanceRatio = 0.62;
  stored.bandLowHz = 33;
  stored.switchHoldSeconds = 2.25;
  settings.setStabilizerConfig(stored);
  ASSERT_TRUE(loadPanel());
  EXPECT_EQ(text(QStringLiteral("value_dominanceRatio")), QStringLiteral("0.62"));
  EXPECT_EQ(text(QStringLiteral("value_bandLowHz")), QStringLiteral("下限 33 Hz"));
  EXPECT_EQ(draft("switchHoldSeconds"), 2.25);
  EXPECT_DOUBLE_EQ(need(QStringLiteral("slider_dominanceRatio"))->property("value").toDouble(), 0.62);

  // The user moves one slider: "应用" stores that field on its step and the others as they were.
  pressSlider("windowSeconds", 0.5);
  // The press must really have moved the value. Otherwise the comparisons below would pass without
  // testing an edit.
  const double moved = draft("windowSeconds");
  ASSERT_NE(moved, stored.windowSeconds);
  EXPECT_EQ(moved, ui::stabilizer::snapped(moved, ui::stabilizer::spec(Field::windowSeconds)));
  click(QStringLiteral("applyButton"));
  // Starts from the stored values, including those off their steps, and changes only the moved
  // field. Snapping the whole draft on apply would fail here.
  StabilizerConfig expected = stored;
  expected.windowSeconds = moved;
  EXPECT_EQ(*state->stabilizerConfig, expected);
  EXPECT_EQ(settings.stabilizerConfig(), expected);
}

TEST_F(StabilizerViewTest, RestoringDefaultsAppliesAndLogsThemEachTime) {
  StabilizerConfig custom;
  custom.windowSeconds = 22;
  custom.minSamplesForLock = 12;
  settings.setStabilizerConfig(custom);
  ASSERT_TRUE(loadPanel());
  EXPECT_EQ(draft("windowSeconds"), 22) << "the stored configuration is loaded when the panel shows";

  click(QStringLiteral("restoreDefaultsButton"));
  // No press of the apply button comes in between: restoring reaches the state, the settings and
  // the draft in one go.
  EXPECT_EQ(*state->stabilizerConfig, StabilizerConfig{});
  EXPECT_EQ(settings.stabilizerConfig(), StabilizerConfig{});
  EXPECT_EQ(draft("windowSeconds"), 10);
  EXPECT_EQ(draft("minSamplesForLock"), 6);
  // The newest log line is at the front.
  EXPECT_EQ(logMessages().front(), "稳定化参数已恢复默认");

  // Again, although the working copy already holds the defaults.
  const auto lines = state->midiLog->size();
  click(QStringLiteral("restoreDefaultsButton"));
  // Exactly one more line, because the front message alone would look the same if the second press
  // had logged nothing.
  EXPECT_EQ(state->midiLog->size(), lines + 1);
  EXPECT_EQ(logMessages().front(), "稳定化参数已恢复默认");
}

TEST_F(StabilizerViewTest, TheLiveCardFollowsTheSnapshot) {
  ASSERT_TRUE(loadPanel());
  // With no dominant key the metric shows a dash, and the two rows that would have nothing to show
  // are hidden.
  state->stabilizerSnapshot = KeyStabilizer::Snapshot::idle;
  settle();
  EXPECT_EQ(text(QStringLiteral("metric_主导调")), QStringLiteral("—"));
  EXPECT_FALSE(need(QStringLiteral("hysteresisLine"))->isVisible());
  EXPECT_FALSE(need(QStringLiteral("distributionRow"))->isVisible());

  // pendingKey stays unset, so the hysteresis line must remain hidden even though the other
  // metrics and the distribution now have values.
  KeyStabilizer::Snapshot snapshot;
  snapshot.sampleCount = 42;
  snapshot.dominantKey = KeySignature{PitchClass::A, KeyMode::minor};
  snapshot.dominantRatio = 0.64;
  snapshot.dominantConfidence = 0.812;
  snapshot.silenceRemaining = 2.25;
  snapshot.distribution = {{{PitchClass::A, KeyMode::minor}, 0.64}, {{PitchClass::C, KeyMode::major}, 0.36}};
  state->stabilizerSnapshot = snapshot;
  settle();
  EXPECT_EQ(text(QStringLiteral("metric_窗口样本")), QStringLiteral("42"));
  EXPECT_EQ(text(QStringLiteral("metric_主导调")), QStringLiteral("A Minor"));
  EXPECT_EQ(text(QStringLiteral("metric_占比")), QStringLiteral("64%"));
  EXPECT_EQ(text(QStringLiteral("metric_置信度")), QStringLiteral("0.81"));
  // 2.25 is a tie between 2.2 and 2.3 and goes to the even digit.
  EXPECT_EQ(text(QStringLiteral("metric_静默剩余")), QStringLiteral("2.2s"));
  EXPECT_FALSE(need(QStringLiteral("hysteresisLine"))->isVisible());
  EXPECT_TRUE(need(QStringLiteral("distributionRow"))->isVisible());
  // The size is asserted before the second entry is read. Entries keep the snapshot's order, and
  // each one holds finished texts, so 0.36 arrives as "36%".
  const QVariantList distribution = panelModel()->property("distribution").toList();
  ASSERT_EQ(distribution.size(), 2);
  EXPECT_EQ(distribution[1].toMap().value(QStringLiteral("key")).toString(), QStringLiteral("C Major"));
  EXPECT_EQ(distribution[1].toMap().value(QStringLiteral("ratio")).toString(), QStringLiteral("36%"));
}

}  // namespace
}  // namespace kadenzo::testing
